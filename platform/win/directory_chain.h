// Creates the folders of a path before a file is written there.
#pragma once
#include "platform/win/types.h"

// Longest path, in characters, that CreateDirectoryChain works on.
inline constexpr int kMaxDirectoryChainLength = 259;

// Creates every folder named by the path up to each '\' or '/' that does not
// follow a ':' (so a drive root is never asked for). The part after the last
// separator is taken as a file name and is not created; a path that ends in a
// separator creates its last folder too. "c:\Storage\Capture\" creates
// "c:\Storage" and "c:\Storage\Capture". Folders that exist, and folders that
// cannot be made, are passed over: the later file creation reports the failure.
// A NULL path, or one longer than kMaxDirectoryChainLength characters, creates
// nothing.
void CreateDirectoryChain(const WCHAR* path);
