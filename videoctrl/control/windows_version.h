// Which family of the platform the library runs on, for choices such as the
// default snapshot folder.
#pragma once

// True when the version query succeeds, the platform is NT-based and its major
// version is above 5.
bool IsVistaOrLater();
