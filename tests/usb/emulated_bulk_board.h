// What an emulated board whose chip plays a stream shares (the CH341A's
// UIO packets, the CH347's SPI frames): its bulk OUT endpoint takes
// transfers, cut into the pieces the chip plays one after another on its
// own time; the chip's replies go to the IN transfers in order. With a
// round trip set, a piece reaches the chip half of it after its OUT
// transfer was submitted, and a reply reaches the host half of it after it
// was made. An OUT transfer ends once the chip has played all of it. The
// board adds what its chip makes of a piece.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "tests/usb/emulated_usb.h"

namespace t726::usb_emulation {

// What every such board saw, for the tests to check the cable's manners;
// each board adds its own.
struct BulkCounters {
  int opens = 0;
  int bulk_out = 0;
  int bulk_in = 0;
  // OUT transfers that find the board with nothing left to answer: the
  // program waited for it, and sends again now (each board says which).
  int round_trips = 0;
  bool claimed = false;
  bool driver_bound = false;
  // The first levels the pins drove and the levels now, as line:: bits;
  // -1 before any.
  int first_lines = -1;
  int lines = -1;
  // While chip select was high, in emulated nanoseconds: the shortest
  // clock half and data-in set-up before a rising clock.
  uint64_t shortest_clock_half_ns = UINT64_MAX;
  uint64_t shortest_setup_ns = UINT64_MAX;
  uint64_t wire_ns = 0;  // time the chip spent playing
};

class BulkBoard : public UsbDevice {
 public:
  // What the endpoints saw, read under `mutex`.
  int bulk_out_ = 0;
  int bulk_in_ = 0;

  // The plumbing's and the pager's part of `counters`, under `mutex`.
  void Count(BulkCounters& counters) const;
  // Forgets them (not the state of the lines), under `mutex`.
  void ForgetCounts();

 protected:
  struct Piece {
    std::vector<uint8_t> bytes;
    uint64_t available_ns = 0;  // when it reaches the chip
    unsigned long urb = 0;      // the OUT transfer it came in
  };

  // `piece_bytes`: the size the OUT transfers are cut into (usbfs cuts
  // them into the endpoint's packets); 0 for a piece a transfer.
  BulkBoard(Identity identity, uint8_t out_endpoint, uint8_t in_endpoint, size_t piece_bytes,
            uint64_t round_trip_ns);

  // The chip plays `piece` from time `start`; returns when it is free again.
  virtual uint64_t Play(const Piece& piece, uint64_t start) = 0;
  // The pieces of an OUT transfer have come, not yet queued behind those
  // before them: the board counts them, and may change them.
  virtual void Arrived(std::vector<Piece>& pieces, uint64_t now) = 0;
  // True while `piece` cannot be played yet (a reply buffer full).
  virtual bool Blocked(const Piece&) { return false; }

  // A reply the chip made at `ready_ns`, for the next IN transfer.
  void Answer(std::vector<uint8_t> bytes, uint64_t ready_ns) { replies_.push_back({std::move(bytes), ready_ns}); }
  // A reply is made that no IN transfer has taken yet.
  bool ReplyWaiting() const { return !replies_.empty(); }
  // A reply is made, or on its way to the host, or not reaped yet.
  bool RepliesOwed() const;
  uint64_t half_trip() const { return round_trip_ns_ / 2; }

  std::deque<Piece> pieces_;    // taken, not yet played
  uint64_t chip_free_ns_ = 0;   // when the chip has played all it took

 private:
  struct Reply {
    std::vector<uint8_t> bytes;
    uint64_t ready_ns = 0;
  };

  void Advance(uint64_t now) final;
  bool Bulk(Urb& u, uint64_t now) final;
  bool Discard(unsigned long address) final;
  std::vector<std::deque<Urb>*> Queues() final { return {&pending_out_, &pending_in_, &completing_}; }
  void ForgetTransfers() final {
    pieces_.clear();
    replies_.clear();
  }
  // Replies to the INs waiting, and INs whose time has come to the host.
  bool HandOver(uint64_t now);

  uint8_t out_endpoint_, in_endpoint_;
  size_t piece_bytes_;
  uint64_t round_trip_ns_;
  std::deque<Urb> pending_out_;  // accepted: pieces not yet played
  std::deque<Urb> pending_in_;   // due_ns: when it was submitted
  std::deque<Urb> completing_;   // filled, due_ns: when the host gets it
  std::deque<Reply> replies_;
};

}  // namespace t726::usb_emulation
