#include "tests/usb/emulated_bulk_board.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace t726::usb_emulation {

BulkBoard::BulkBoard(Identity identity, uint8_t out_endpoint, uint8_t in_endpoint, size_t piece_bytes,
                     uint64_t round_trip_ns)
    : UsbDevice(std::move(identity)),
      out_endpoint_(out_endpoint),
      in_endpoint_(in_endpoint),
      piece_bytes_(piece_bytes),
      round_trip_ns_(round_trip_ns) {}

void BulkBoard::Count(BulkCounters& c) const {
  c.opens = opens_;
  c.bulk_out = bulk_out_;
  c.bulk_in = bulk_in_;
  c.claimed = claimed_;
  c.driver_bound = driver_bound_;
  c.first_lines = wired_->first_lines;
  c.lines = wired_->first_lines < 0 ? -1 : wired_->lines;
  c.shortest_clock_half_ns = wired_->shortest_clock_half_ns;
  c.shortest_setup_ns = wired_->shortest_setup_ns;
}

void BulkBoard::ForgetCounts() {
  opens_ = bulk_out_ = bulk_in_ = 0;
  wired_->ResetShortest();
}

bool BulkBoard::RepliesOwed() const {
  if (!replies_.empty() || !completing_.empty()) return true;
  return std::any_of(done_.begin(), done_.end(), [&](const Urb& u) { return u.get()->endpoint == in_endpoint_; });
}

bool BulkBoard::HandOver(uint64_t now) {
  bool moved = false;
  while (!replies_.empty() && !pending_in_.empty()) {
    Urb u = pending_in_.front();
    pending_in_.pop_front();
    const Reply& r = replies_.front();
    const size_t room = size_t(u.get()->buffer_length);
    size_t n = std::min(r.bytes.size(), room);
    if (CutThisReply() && n > 0) --n;
    if (u.buffer) std::memcpy(u.buffer->data, r.bytes.data(), n);
    u.finish(r.bytes.size() > room ? -EOVERFLOW : 0, int(n));
    u.due_ns = std::max(r.ready_ns, u.due_ns) + half_trip();
    completing_.push_back(u);
    replies_.pop_front();
    moved = true;
  }
  while (!completing_.empty() && completing_.front().due_ns <= now) {
    done_.push_back(completing_.front());
    completing_.pop_front();
    moved = true;
  }
  return moved;
}

void BulkBoard::Advance(uint64_t now) {
  for (bool moved = true; moved;) {
    moved = HandOver(now);
    if (pieces_.empty()) continue;
    const Piece& piece = pieces_.front();
    const uint64_t start = std::max(chip_free_ns_, piece.available_ns);
    if (start > now || Blocked(piece)) continue;
    chip_free_ns_ = Play(piece, start);
    const unsigned long urb = piece.urb;
    pieces_.pop_front();
    moved = true;
    for (auto it = pending_out_.begin(); it != pending_out_.end(); ++it) {
      if (it->urb->client_addr != urb) continue;
      if (--it->accepted == 0) {
        it->finish(0, it->get()->buffer_length);
        done_.push_back(*it);
        pending_out_.erase(it);
      }
      break;
    }
  }
}

bool BulkBoard::Bulk(Urb& u, uint64_t now) {
  usbdevfs_urb* urb = u.get();
  if (urb->endpoint == out_endpoint_) {
    ++bulk_out_;
    Advance(now);
    const size_t length = size_t(urb->buffer_length);
    const uint8_t* bytes = u.buffer ? u.buffer->data : nullptr;
    std::vector<Piece> arriving;
    const size_t step = piece_bytes_ == 0 ? std::max<size_t>(length, 1) : piece_bytes_;
    for (size_t at = 0; at < length || (piece_bytes_ == 0 && at == 0); at += step) {
      Piece piece;
      if (bytes) piece.bytes.assign(bytes + at, bytes + std::min(length, at + step));
      piece.available_ns = now + half_trip();
      piece.urb = u.urb->client_addr;
      arriving.push_back(std::move(piece));
    }
    Arrived(arriving, now);
    u.accepted = arriving.size();
    for (Piece& piece : arriving) pieces_.push_back(std::move(piece));
    if (u.accepted == 0) {
      u.finish(0, 0);
      done_.push_back(u);
    } else {
      pending_out_.push_back(u);
    }
    return true;
  }
  if (urb->endpoint == in_endpoint_) {
    ++bulk_in_;
    u.due_ns = now;
    pending_in_.push_back(u);
    return true;
  }
  return false;
}

bool BulkBoard::Discard(unsigned long address) {
  for (auto* queue : {&pending_out_, &pending_in_, &completing_}) {
    for (auto it = queue->begin(); it != queue->end(); ++it) {
      if (it->urb->client_addr != address) continue;
      Urb u = *it;
      queue->erase(it);
      std::erase_if(pieces_, [&](const Piece& piece) { return piece.urb == address; });
      u.finish(-ENOENT, 0);
      done_.push_back(u);
      return true;
    }
  }
  return false;
}

}  // namespace t726::usb_emulation
