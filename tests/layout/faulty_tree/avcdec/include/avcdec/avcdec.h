// Stand-in for the decoder's public header.
#pragma once
