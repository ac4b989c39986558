/*
 * Gathers the five tables in one static module, whose address outlives the call.
 */
#include "resources/module.h"

void SpekoRegisterResources() {
  static const ResourceModule module{speko_res::kMenus, speko_res::kDialogs, speko_res::kPictures,
                                     speko_res::kHelpTables, speko_res::kHelpSubtables};
  ResSetProgramModule(&module);
}
