// Libraries here are found through the loader's own configuration, never
// the program's folder: nothing to limit.
#include "platform/system_library.h"

namespace kinst::os {

void limit_library_search_to_system_folder() {}

}  // namespace kinst::os
