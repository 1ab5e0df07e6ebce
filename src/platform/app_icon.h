// The application icon: its resource id, shared by the resource script that
// carries it and the code that shows it (the window, the start-up boxes).
#pragma once

#define KINST_APP_ICON_RESOURCE 1

#if defined(_WIN32) && !defined(RC_INVOKED)
#include <windows.h>

namespace kinst::os {

// The program's icon at the system's large (`small` false) or small size,
// shared and never destroyed; null when the program carries none.
HICON application_icon(bool small);

}  // namespace kinst::os
#endif
