// The program's resource module: the tables below are defined one per file in
// resources/ and assembled by SpekoRegisterResources.
#pragma once
#include <span>

#include "platform/resource.h"

namespace speko_res {
extern const std::span<const MenuTemplate> kMenus;           // menu.cpp
extern const std::span<const DlgTemplate> kDialogs;          // dialogs.cpp
extern const std::span<const PictureDef> kPictures;          // pictures.cpp
extern const std::span<const HelpTable> kHelpTables;         // helptables.cpp
extern const std::span<const HelpSubtable> kHelpSubtables;   // helptables.cpp
}  // namespace speko_res

// Hands the program's module to the platform layer; call before WinInitialize.
void SpekoRegisterResources();
