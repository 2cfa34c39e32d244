#pragma once
// ServicePlan: what the settings of one load make the program do: the caller-ID source and
// each output, in words, with what is wrong with each that the settings alone can show
// (pure: no file, device or port is looked at; ConfigCheck adds those).
//
// StartLine gives the first line of a run: "xapvynCID <version> in <folder>; source: ...;
// outputs: ...".
#include <string>
#include <string_view>
#include <vector>

#include "common/SettingsTable.h"

struct PlanItem {
  std::string text;                   // e.g. "modem /dev/ttyACM0 (9600,n,8,1, init AT#CID=1)"
  std::vector<std::string> problems;  // why it will not work as configured
};

struct ServicePlan {
  PlanItem source;
  std::vector<PlanItem> outputs;
};

ServicePlan PlanServices(const SettingsValues& values);
std::string StartLine(const ServicePlan& plan, std::string_view version, std::string_view home);
