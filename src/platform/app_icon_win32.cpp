// The application icon from the executable's own resources.
#include "platform/app_icon.h"

namespace kinst::os {

HICON application_icon(bool small) {
  const int side = ::GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
  // Shared: the system keeps one copy per size for the whole process.
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(KINST_APP_ICON_RESOURCE),
                                         IMAGE_ICON, side, side, LR_DEFAULTCOLOR | LR_SHARED));
}

}  // namespace kinst::os
