// Stands in for the data-file unit of the main window until it is built:
// nothing can be loaded or saved yet.
#include "app/MainFrm.h"

bool TMainForm::LoadDataFile(const AnsiString&) { return false; }
bool TMainForm::SaveDataFile(const AnsiString&) { return false; }
