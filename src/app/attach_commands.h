// The command words `attach` and `who`: the sysop's way into running nodes.
#pragma once

// zorvatop attach [--read-only] <node>
int runAttachCommand(int argc, char** argv);
// zorvatop who [--json]
int runWhoCommand(int argc, char** argv);
