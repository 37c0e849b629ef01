#include "eeprom/commands.h"

namespace t726 {

// Placeholders until the cable link lands: save the cursor and do nothing.
void ReadCommand(Session& s) { s.ed.savex = s.ed.cux, s.ed.savey = s.ed.cuy; }
void WriteCommand(Session& s) { s.ed.savex = s.ed.cux, s.ed.savey = s.ed.cuy; }
void SaveCommand(Session& s) { s.ed.savex = s.ed.cux, s.ed.savey = s.ed.cuy; }
void LoadCommand(Session& s) { s.ed.savex = s.ed.cux, s.ed.savey = s.ed.cuy; }

}  // namespace t726
