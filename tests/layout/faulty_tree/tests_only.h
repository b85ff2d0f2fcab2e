// Lies outside every checked folder.
#pragma once
