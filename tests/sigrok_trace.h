// A read and a write through a traced cable, and what sigrok's Microwire
// and 93xx decoders make of the trace (when sigrok-cli is here): the check
// every cable's trace goes through.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "eeprom/driver.h"
#include "cable/cable.h"
#include "platform/clock.h"
#include "cable/vcd_trace.h"
#include "cable/virtual_pager.h"
#include "tests/temp_dir.h"

namespace t726::sigrok {

inline bool Available() { return std::system("command -v sigrok-cli >/dev/null 2>&1") == 0; }

// Start-up's idle state, the access wait, a READ of word 5 (which the
// pager holds as 0x1234) and a WRITE of 0xBEEF to word 6 between EWEN and
// EWDS, played through `cable` with a trace; the decoders' annotations.
inline std::string DecodedReadAndWrite(std::unique_ptr<Cable> cable, Clock& clock) {
  auto out = std::make_unique<std::ostringstream>();
  std::ostringstream* text = out.get();
  TracingCable trace(std::move(cable), clock, std::move(out));
  Link link(trace, clock);
  // Chip select is seen to rise only after an idle state.
  IdleCable(link);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  Read_One_Word_From_EEPRom(link, 5);
  EEPROM_write_enable(link);
  write_one_word_to_EEPROM(link, 6, 0xBEEF);
  EEPROM_write_disable(link);
  trace.Flush();

  const TempDir dir;
  const std::string vcd = dir / "trace.vcd";
  std::ofstream(vcd) << text->str();
  const std::string command = "sigrok-cli -i " + vcd +
                              " -I vcd:compress=200 -P microwire:cs=cs:sk=sk:si=si:so=so,eeprom93xx"
                              " -A eeprom93xx 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

// What the decoders show of that sequence when the trace is right.
inline const char* const kReadAndWriteParts[] = {"Read word",  "Address: 0x0005", "Data: 0x1234",
                                                 "Write word", "Data: 0xbeef",    "Write enable"};

}  // namespace t726::sigrok
