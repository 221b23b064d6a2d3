#include "model_names.h"

// Each tool takes the first row of the registry, in its order, whose token
// occurs in the last element of the name; the directories it lies in decide
// only when that element holds no model. Tokens are matched as they are
// written, case and all.
const std::vector<ProgramNameCase> kProgramNameCases = {
    // Every command under its own name.
    {"svconflpr_vx210", "vx210", "vx210"},
    {"svconflpr_vx230", "vx230", "vx230"},
    {"svconflpr_vx270ts", "vx270ts", "vx270ts"},
    {"svconflpr_ry4400xs", "ry4400xs", nullptr},
    {"svconflpr_vx410", "vx410", "vx410"},
    {"svconflpr_vx430n", "vx430n", "vx430n"},
    {"svconflpr_vx850nvc", "vx850nvc", "vx850nvc"},
    {"svconflpr_vx810", "vx810", "vx810"},
    {"svconflpr_vx830nvc", "vx830nvc", "vx830nvc"},
    {"svpapertoollpr_vx210", "vx210", "vx210"},
    {"svpapertoollpr_vx230", "vx230", "vx230"},
    {"svpapertoollpr_vx270ts", "vx270ts", "vx270ts"},
    {"svpapertoollpr_vx410", "vx410", "vx410"},
    {"svpapertoollpr_vx430n", "vx430n", "vx430n"},
    {"svpapertoollpr_vx850nvc", "vx850nvc", "vx850nvc"},
    {"svpapertoollpr_vx810", "vx810", "vx810"},
    {"svpapertoollpr_vx830nvc", "vx830nvc", "vx830nvc"},
    // A token, not a whole directory name, finds a model.
    {"svconflpr_vx850", "vx850nvc", "vx850nvc"},
    {"svpapertoollpr_830", nullptr, "vx830nvc"},
    {"svconflpr_vx270", nullptr, "vx270ts"},
    {"svconflpr_vx430", nullptr, "vx430n"},
    {"svconflpr_VX810", nullptr, "vx810"},
    {"svpapertoollpr_vx8l0", nullptr, nullptr},
    // The program's own name decides before the directories it lies in.
    {"/opt/vx810/bin/svconflpr_vx210", "vx210", "vx210"},
    {"/opt/vx210/svconflpr_vx810", "vx810", "vx810"},
    {"/srv/site-210/bin/svconflpr_vx810", "vx810", "vx810"},
    {"/tmp/810/svpapertoollpr_vx230", "vx230", "vx230"},
    // A name that holds no model: any part of the path counts.
    {"/opt/solvik/vx810/bin/svconflpr", "vx810", "vx810"},
    {"/srv/830/svpapertoollpr", nullptr, "vx830nvc"},
    {"/usr/810/bin/svpapertoollpr", nullptr, "vx810"},
    // Table order, not position in the name.
    {"tool_830_then_210", nullptr, "vx210"},
    {"x850x810", nullptr, "vx850nvc"},
    // No model at all.
    {"svconflpr", nullptr, nullptr},
    {"svpapertoollpr", nullptr, nullptr},
    {"", nullptr, nullptr},
};

std::string ModelOrNone(const char* directory) {
  return directory != nullptr ? directory : "(none)";
}
