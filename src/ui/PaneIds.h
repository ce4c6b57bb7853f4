#pragma once

namespace lumo::ui {

// The window's docking panes, for the layout and the debug front end; the
// number is also the View command's and the pane's title entry.
enum PaneId : int {
    fileViewPane = 200,
    registersPane = 201,
    allPane = 202,
    infoViewPane = 204,
    watch1Pane = 207,
    ramB0Pane = 208,
    watch2Pane = 209,
    ramB1Pane = 210,
    variablesPane = 211,
    buildOutputPane = 212,
    autoPane = 213,
    watch3Pane = 214,
    watch4Pane = 215,
    romPane = 216,
    debugOutputPane = 217,
    logPane = 218,
    findInFilesPane = 219,
    findInFiles2Pane = 220,
    eepromPane = 221,
    disassemblyPane = 222,
    outlinePane = 223,
    pinsPane = 224,
};

} // namespace lumo::ui
