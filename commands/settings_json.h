// Every setting of an image by name, as JSON: `show --json` prints it, the
// desk serves it for a pager's image. A selection is its trimmed label, the
// text set takes back; every number is a JSON number (the table's JSON kind
// says which are), the serial number and the password stay strings.
#pragma once

#include "commands/json_document.h"
#include "image/image.h"

namespace t726 {

// `screen_view`: the image as show reads it (ScreenView). A setting a line.
JsonDocument ImageSettingsJson(const Image& screen_view);

}  // namespace t726
