#pragma once

// A QApplication for the whole test program (the storage window and timers need one).
void SendEnsureApp();
