// Self-registration: the application script, the class script and the type-library keys.
#include "msgctrl/imsg_ctrl.h"
#include "msgctrl/msg_ctrl_ids.h"
#include "msgctrl/plotlet_module.h"
#include "platform/com/server_registration.h"
#include "platform/com/typelib.h"

namespace plotlet {
namespace {

// The AppID folder itself is shared with other applications and is never removed.
constexpr const char* kAppScript = R"(
HKCR
{
  NoRemove AppID
  {
    '%APPID%' = s 'Plotlet'
    'Plotlet.DLL'
    {
      val AppID = s '%APPID%'
    }
  }
}
)";

// The CLSID folder is never removed; the class's own key is rebuilt on every registration.
constexpr const char* kClassScript = R"(
HKCR
{
  Plotlet.MsgCtrl.1 = s 'MsgCtrl Class'
  {
    CLSID = s '{FC1DEAB8-480A-4639-A994-60246338A757}'
  }
  Plotlet.MsgCtrl = s 'MsgCtrl Class'
  {
    CLSID = s '{FC1DEAB8-480A-4639-A994-60246338A757}'
    CurVer = s 'Plotlet.MsgCtrl.1'
  }
  NoRemove CLSID
  {
    ForceRemove {FC1DEAB8-480A-4639-A994-60246338A757} = s 'MsgCtrl Class'
    {
      ProgID = s 'Plotlet.MsgCtrl.1'
      VersionIndependentProgID = s 'Plotlet.MsgCtrl'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      val AppID = s '%APPID%'
      ForceRemove 'Control'
      ForceRemove 'ToolboxBitmap32' = s '%MODULE%, 102'
      'MiscStatus' = s '0'
      {
        '1' = s '%OLEMISC%'
      }
      'TypeLib' = s '{7CDC5097-B76A-4942-8D9E-C375CFE1C52B}'
      'Version' = s '1.0'
    }
  }
}
)";

constexpr com::InterfaceDescription kInterfaces[] = {
    {&IID_IMsgCtrl, "IMsgCtrl", false},
    {&kMsgCtrlEventsIid, "_IMsgCtrlEvents", true},
};

const com::TypeLibDescription kTypeLib{&kPlotletLibId, 1, 0, 0x409, "Plotlet 1.0 Type Library",
                                       kInterfaces};

const com::ServerRegistration kServer{kAppScript, kClassScript, &kPlotletAppId, "131473", &kTypeLib};

}  // namespace

HRESULT RegisterServer() { return com::RegisterServer(g_module, kServer); }

HRESULT UnregisterServer() { return com::UnregisterServer(g_module, kServer); }

}  // namespace plotlet
