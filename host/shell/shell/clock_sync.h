#pragma once
// Setting a node's clock from the PC clock, as the Set Time tab's Sync does: the date and time record
// written to the node's time-set NV holds the PC's local date and time, its year 2000 plus the PC
// year's last two digits.
#include <ctime>

#include "sim/sim_node.h"

namespace shell {

// The record for the PC's local time pc.
sim::Bytes TimeSetRecord(const std::tm& pc);

}  // namespace shell
