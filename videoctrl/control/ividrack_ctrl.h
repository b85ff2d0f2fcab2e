// Ividrack_ctrl: the video control's dual automation interface. After the seven IDispatch
// slots come its 42 methods in dispatch-id order (the id is given with each), then three
// methods that only in-process callers reach through the virtual table (IDispatch does not
// know their names). Every method returns S_OK (vx_getsnapshot: S_FALSE when it fails) and
// reports in its last argument: 0, the value asked for, or -1 (no display engine yet, an
// argument out of range, a backup running or not running as the method needs).
//
// Addresses travel only through the virtual table, as pointers. Through IDispatch the
// control binds adaptors instead: frame bytes are a VT_ARRAY|VT_UI1 (a size larger than the
// array gives -1), the 16 camera names a VT_ARRAY|VT_BSTR, the four positions of
// vx_initscreenposition a VT_ARRAY|VT_I4 of exactly 4 elements, and vx_getsnapshot's buffer a
// VT_BYREF|VT_ARRAY|VT_UI1 filled in place, with width, height and bpp VT_BYREF|VT_I4.
//
// Events (_Ividrack_ctrlEvents, a dispinterface; every argument a VT_I4):
//   1 zel_ctrl_event     (code, param1, channel, time, param4, param5): code 18 while a
//                        backup channel's file has passed 1 GiB, from vx_setlocalavibackupdata
//                        with (18, 0, nCh, tframe, 0, 0)
//   2 zel_ctrl_click     (x, y): a left press on a tile, in client coordinates
//   3 zel_ctrl_dblclick  (x, y): a left double click, in client coordinates
#pragma once
#include "platform/com/unknown.h"

struct Ividrack_ctrl : IDispatch {
  static constexpr IID kIid = com::GuidLiteral("{2E7EEAAC-C1A8-4010-8FAE-2BB66CB0D9AA}");

  virtual HRESULT vx_setsplitmode(LONG pos, LONG split_mode, LONG* ret_val) = 0;          // 1
  virtual HRESULT vx_getsplitmode(LONG* ret_val) = 0;                                     // 2
  virtual HRESULT vx_getselectpos(LONG* ret_val) = 0;                                     // 3
  virtual HRESULT vx_paint(LONG* ret_val) = 0;                                            // 4
  virtual HRESULT vx_setsplitchannel(LONG screen_ch, LONG site_index, LONG device_ch, LONG onoff,
                                     LONG* ret_val) = 0;                                  // 5
  virtual HRESULT vx_getfirstdrawpos(LONG* ret_val) = 0;                                  // 6
  virtual HRESULT vx_initdraganddroppos(LONG* ret_val) = 0;                               // 7
  virtual HRESULT vx_setdecodingframelimit(LONG pos, LONG frame, LONG* ret_val) = 0;      // 8
  virtual HRESULT vx_screenclear(LONG* ret_val) = 0;                                      // 9
  virtual HRESULT vx_showosdalarm(LONG onoff, LONG* ret_val) = 0;                         // 10
  virtual HRESULT vx_showosdmotion(LONG onoff, LONG* ret_val) = 0;                        // 11
  virtual HRESULT vx_showosdsensor(LONG onoff, LONG* ret_val) = 0;                        // 12
  virtual HRESULT vx_showosdrecord(LONG onoff, LONG* ret_val) = 0;                        // 13
  virtual HRESULT vx_showosdchannelname(LONG onoff, LONG* ret_val) = 0;                   // 14
  virtual HRESULT vx_showcoverimage(LONG onoff, LONG* ret_val) = 0;                       // 15
  virtual HRESULT vx_showvideolossimage(LONG onoff, LONG* ret_val) = 0;                   // 16
  virtual HRESULT vx_settimeformat(LONG format, LONG* ret_val) = 0;                       // 17
  virtual HRESULT vx_getrealposition(LONG decpos, LONG* ret_val) = 0;                     // 18
  virtual HRESULT vx_getdecposition(LONG realpos, LONG* ret_val) = 0;                     // 19
  virtual HRESULT vx_setdisplaychannelname(LONG pos, BSTR str, LONG* ret_val) = 0;        // 20
  virtual HRESULT vx_setselectpos(LONG pos, LONG* ret_val) = 0;                           // 21
  // arr: four positions.
  virtual HRESULT vx_initscreenposition(const LONG* arr, LONG* ret_val) = 0;              // 22
  virtual HRESULT vx_capture(BSTR arr, LONG t, LONG dlsFlag, LONG* ret_val) = 0;          // 23
  virtual HRESULT vx_getdraganddropposition(LONG pos, LONG* ret_val) = 0;                 // 24
  virtual HRESULT vx_getips(LONG* ret_val) = 0;                                           // 25
  virtual HRESULT vx_showosdresolution(LONG onoff, LONG* ret_val) = 0;                    // 26
  virtual HRESULT vx_setoemlogo(LONG oem, LONG subOEM, LONG* ret_val) = 0;                // 27
  // data: size bytes.
  virtual HRESULT vx_setstreamdata(LONG pos, LONG t, LONG msec, LONG bAudio, LONG bKey, LONG size,
                                   const BYTE* data, LONG* ret_val) = 0;                  // 28
  virtual HRESULT vx_setmaxsplitmode(LONG split_mode, LONG* ret_val) = 0;                 // 29
  // buffer: room for width x height x bpp / 8 bytes; width, height, bpp: outputs.
  virtual HRESULT vx_getsnapshot(LONG ch, BYTE* buffer, LONG* width, LONG* height, LONG* bpp, LONG osd,
                                 LONG time, LONG dlsFlag, LONG* ret_val) = 0;             // 30
  virtual HRESULT vx_setvolume(LONG vol, LONG* ret_val) = 0;                              // 31
  // paCamName: 16 camera names (a null array or entry is an empty name).
  virtual HRESULT vx_startlocalavibackup(LONG tStart, LONG tEnd, BSTR bstrPath, const OLECHAR* const* paCamName,
                                         LONG dvrch, LONG fileCnt, LONG* pRetVal) = 0;   // 32
  // pData: nSize bytes.
  virtual HRESULT vx_setlocalavibackupdata(LONG nCh, LONG tframe, LONG msec, const BYTE* pData, LONG nSize,
                                           LONG bAudio, LONG bKey, LONG* pRetVal) = 0;   // 33
  virtual HRESULT vx_stoplocalavibackup(LONG* pRetVal) = 0;                               // 34
  virtual HRESULT vx_startlocalavibackup_decode(LONG tStart, LONG tEnd, BSTR bstrPath, LONG dvrch,
                                                LONG* pRetVal) = 0;                       // 35
  virtual HRESULT vx_useavibackupfilename(LONG enable, LONG* pRetVal) = 0;                // 36
  virtual HRESULT vx_usesmi(LONG enable, LONG timeformat, LONG* pRetVal) = 0;             // 37
  virtual HRESULT vx_setstreamdatabuffermode(LONG isDelete, LONG* pRetVal) = 0;           // 38
  virtual HRESULT vx_setnodata(LONG nCh, LONG isNoData, LONG* pRetVal) = 0;               // 39
  virtual HRESULT vx_showosdnodata(LONG onoff, LONG* pRetVal) = 0;                        // 40
  virtual HRESULT vx_setflipmirror(LONG ch, LONG flip, LONG mirror, LONG* pRetVal) = 0;   // 41
  virtual HRESULT zel_getpositionofchannel(LONG x, LONG y, LONG* ret_val) = 0;            // 42

  // Virtual table only.
  virtual HRESULT vx_getsplitchannel(LONG index, LONG* result) = 0;
  virtual HRESULT vx_setalladapters(LONG value, LONG* result) = 0;
  virtual HRESULT vx_checkready(LONG unused, LONG* result) = 0;

 protected:
  ~Ividrack_ctrl() = default;
};

inline constexpr IID IID_Ividrack_ctrl = Ividrack_ctrl::kIid;

// Dispatch ids of _Ividrack_ctrlEvents.
inline constexpr DISPID kZelCtrlEventId = 1;
inline constexpr DISPID kZelCtrlClickId = 2;
inline constexpr DISPID kZelCtrlDblClickId = 3;
// The event code of zel_ctrl_event for a backup file that passed 1 GiB.
inline constexpr LONG EVENT_BACKUP_FILE_LIMIT = 18;
