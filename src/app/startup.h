#pragma once

namespace vireo {

// The program's entry: runs the application until it ends and returns the process's exit code.
int run_application();

}  // namespace vireo
