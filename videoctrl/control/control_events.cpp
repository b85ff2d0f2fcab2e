// Events of the video control. The connection point that delivers them to the host's
// sinks is not built yet: firing reaches nobody.
#include "videoctrl/control/zel_ctrl.h"

HRESULT Czel_ctrl::Fire_zel_ctrl_click(LONG, LONG) { return S_OK; }
HRESULT Czel_ctrl::Fire_zel_ctrl_dblclick(LONG, LONG) { return S_OK; }
