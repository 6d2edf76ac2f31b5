// The version of `vaz`, shown by `vaz --version`.
#pragma once

constexpr char kVazVersion[] = "1.0";
