// Self-registration: the application script, the class script and the type-library keys.
#include "videoctrl/control/ividrack_ctrl.h"
#include "videoctrl/control/vidrack_module.h"
#include "videoctrl/control/zel_ctrl_ids.h"
#include "platform/com/server_registration.h"
#include "platform/com/typelib.h"

namespace vidrack {
namespace {

// The AppID folder itself is shared with other applications and is never removed.
constexpr const char* kAppScript = R"(
HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'zel_library'
    'trelvane.DLL'
    {
      val AppID = s '%APPID%'
    }
  }
}
)";

// The CLSID folder is never removed; the class's own key is rebuilt on every registration.
// The two implemented categories declare the control safe for scripting and for
// initialising.
constexpr const char* kClassScript = R"(
HKCR
{
  trelvane_library.trelvane_ctrl.1 = s 'trelvane_ctrl Class'
  {
    CLSID = s '{BD40ABAD-1747-47b4-AFEF-3CA7EFD405E4}'
  }
  trelvane_library.trelvane_ctrl = s 'trelvane_ctrl Class'
  {
    CLSID = s '{BD40ABAD-1747-47b4-AFEF-3CA7EFD405E4}'
    CurVer = s 'trelvane_library.trelvane_ctrl.1'
  }
  NoRemove CLSID
  {
    ForceRemove {BD40ABAD-1747-47b4-AFEF-3CA7EFD405E4} = s 'trelvane_ctrl Class'
    {
      val AppID = s '%APPID%'
      val LocalizedString = s '@%MODULE%,-105'
      'Implemented Categories'
      {
        '{7DD95801-9882-11CF-9FA9-00AA006C42C4}'
        '{7DD95802-9882-11CF-9FA9-00AA006C42C4}'
      }
      ProgID = s 'trelvane_library.trelvane_ctrl.1'
      VersionIndependentProgID = s 'trelvane_library.trelvane_ctrl'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'Elevation'
      {
        val Enabled = d '1'
      }
      ForceRemove 'Control'
      ForceRemove 'Insertable'
      ForceRemove 'ToolboxBitmap32' = s '%MODULE%, 102'
      'MiscStatus' = s '0'
      {
        '1' = s '%OLEMISC%'
      }
      'TypeLib' = s '{FEE6280D-C505-4BA4-A004-384A09D0F748}'
      'Version' = s '1.0'
    }
  }
}
)";

constexpr com::InterfaceDescription kInterfaces[] = {
    {&kZelCtrlEventsIid, "_Ividrack_ctrlEvents", true},
    {&IID_Ividrack_ctrl, "Ividrack_ctrl", false},
};

const com::TypeLibDescription kTypeLib{&kZelCtrlLibId, 1, 0, 0x409, "trelvane_library 1.0 type library",
                                       kInterfaces};

const com::ServerRegistration kServer{kAppScript, kClassScript, &kZelLibraryAppId, "131473", &kTypeLib};

}  // namespace

HRESULT RegisterServer() { return com::RegisterServer(g_module, kServer); }

HRESULT UnregisterServer() { return com::UnregisterServer(g_module, kServer); }

}  // namespace vidrack
