#pragma once

#include <QString>

// One usable keyboard: its port name without the port-number suffix and the
// system device indexes (port ids) of the three ports the editor uses.
struct PortEntry {
    QString name;
    int inputPort1 = 0; // watched for Active Sensing (online state)
    int inputPort5 = 0; // the keyboard's SysEx answers
    int outputPort5 = 0; // the editor's SysEx to the keyboard
    // False for the chosen keyboard while the system does not list it: it
    // stays in the list, under its name, until another one is chosen.
    bool present = true;
};
