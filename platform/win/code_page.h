// Conversion between code pages and UTF-16.
//
// CP_ACP, CP_OEMCP and CP_THREAD_ACP are UTF-8 here (the system's locale is UTF-8); CP_UTF8 is
// UTF-8; any other number n goes through iconv as "CPn" (949 Korean, 1252 Western, 932, ...).
// A source length of -1 means NUL-terminated, the terminator counted in the result. With an
// output capacity of 0 the functions return the size needed. Nothing is written past the
// capacity: a short buffer gives 0 and ERROR_INSUFFICIENT_BUFFER.
// Invalid input: with MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS the call fails with
// ERROR_NO_UNICODE_TRANSLATION; otherwise each bad sequence becomes U+FFFD (to UTF-16), or '?'
// / the given default character (from UTF-16, reported through usedDefault; UTF-8 targets take
// U+FFFD and require defaultChar and usedDefault to be null).
#pragma once
#include "platform/win/types.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceLength, WCHAR* output,
                        int outputCapacity);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceLength, char* output,
                        int outputCapacity, const char* defaultChar, BOOL* usedDefault);
