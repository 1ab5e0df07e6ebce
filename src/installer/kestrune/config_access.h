// The configuration file functions the gateway pieces are given in this
// build.
#pragma once

#include "installer/kestrune/context.h"

namespace kinst::kestrune {

// The JSON5 reader of kestrune.json, the port replacement of the
// configuration merge, and the write through the temporary file.
KestruneConfigAccess kestrune_config_access();

}  // namespace kinst::kestrune
