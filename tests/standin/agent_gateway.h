// What the stand-in does when it plays the Kestrune agent's gateway, the
// command interpreter that runs gateway.cmd, or npm putting the agent in
// place.  Running gateways keep their state in one folder beside the
// scenario file, so that "gateway status" and "gateway stop" of another
// stand-in process see them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/json.h"

namespace standin {

// "gatewayRun": {"delayMs": N, "listen": false, "port": M, "lifeMs": N}
// Listens on 127.0.0.1 at the --port of the arguments (or M) after N ms (or
// never), until a stop is asked for or its life (default 120 s) is over.
int run_gateway(const kinst::Json& spec, const std::vector<std::string>& args, const std::filesystem::path& state);

// "gatewayStatus": true  the running gateway's port and state as JSON, or a
// stopped state when none runs.
void print_gateway_status(const std::filesystem::path& state);

// "gatewayStop": true  asks every running gateway to end and waits for them.
int stop_gateways(const std::filesystem::path& state);

// "callScript": true  cmd.exe's "/d /c call SCRIPT": runs the quoted program
// line of a script made of "@echo off" and that line, with "%%" read as "%".
int call_script(const std::vector<std::string>& args);

// A copy of this program at `target`, runnable: "installSelf" (npm installing
// the agent where the tool locator looks) and "standins" both place it.
void install_self(const std::filesystem::path& target);

}  // namespace standin
