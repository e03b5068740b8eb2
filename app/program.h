// What the Qt program adds to start-up: ending on a termination signal with
// Qt's boxes closed. The rest is the window's logic (app/logic/program.h).
#pragma once

#include "app/logic/program.h"

class QWidget;

namespace kakikomi::app {

using window::AbsolutePathOf;
using window::BeginStartUp;
using window::ParseProgramOptions;
using window::ProgramOptions;
using window::ProgramUsage;
using window::SettingsReadable;
using window::SimulationIniPath;
using window::SimWritersFolder;
using window::StoreComDevices;
using window::StoredMaxRate;
using window::WriterFolderFor;

// What a termination signal does: the open message boxes and dialogs close,
// then the window as its close box closes it (a write stops at its next
// wait or question with the port closed, and one not yet started never
// starts). The main window keeps 128 + signal as the exit status when the
// signal came during a write.
void EndOnTermination(QWidget& window, int signal);

}  // namespace kakikomi::app
