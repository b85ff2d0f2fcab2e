// Files and folders by system path (system_path.h tells how a path maps to a file here).
// Errors are reported through GetLastError with the platform's numbers (ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS, ...).
#pragma once
#include "platform/win/handles.h"
#include "platform/win/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

// Last error of an open that the share modes of the file's other open handles forbid.
#define ERROR_SHARING_VIOLATION 32u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

// The share mode is honoured between all open handles of a file, in this process and in others:
// an open fails with ERROR_SHARING_VIOLATION when it asks for read or write access that another
// open handle does not share, or when it does not share an access another open handle has. The
// refused open leaves the file as it was (CREATE_ALWAYS truncates only after the check). Security,
// attributes and the template are accepted and ignored. CREATE_ALWAYS and OPEN_ALWAYS on an
// existing file succeed with last error ERROR_ALREADY_EXISTS. A folder cannot be opened
// (ERROR_ACCESS_DENIED). Returns INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                   HANDLE templateFile);
// Synchronous only: `overlapped` must be null. Reading at the end gives TRUE with 0 bytes.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL SetEndOfFile(HANDLE file);
// Also fails (ERROR_FILE_NOT_FOUND) when the file no longer has a name, for instance because its
// folder was removed while it was open: what was written can no longer be reached.
BOOL FlushFileBuffers(HANDLE file);

// Fails with ERROR_ALREADY_EXISTS when the folder (or a file of that name) exists, and with
// ERROR_PATH_NOT_FOUND when its parent does not.
BOOL CreateDirectoryW(LPCWSTR path, void* security);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL DeleteFileW(LPCWSTR path);
DWORD GetFileAttributesW(LPCWSTR path);
