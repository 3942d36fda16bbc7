#pragma once
// Every key and mouse action of the workstation, written once: the dialog acts on these keys,
// each control's tool tip names its key, and the help page (F1) lists them all.
#include <QKeyCombination>
#include <string>
#include <vector>

enum class StationCommand { Click, Fit, NextSeam, CheckView, Undo, Redo, Help, Close };

struct StationKey {
    std::vector<QKeyCombination> keys;
    StationCommand command;
    int controlId;     // Click: the control the key presses; 0 otherwise
    const char* does;  // in the operator's words
};

struct MouseAction {
    const char* mouse;
    const char* does;
};

const std::vector<StationKey>& StationKeys();
const std::vector<MouseAction>& MouseActions();
// What a key press stands for (the keypad's keys as the others); null for nothing.
const StationKey* FindStationKey(QKeyCombination pressed);
// "Ctrl+Shift+Z or Ctrl+Y"
std::string KeyNames(const StationKey& key);
// What the control does and its key, on two lines; "" for a control without a key.
std::string ControlToolTip(int controlId);
