#pragma once

// Host facts that other layers would otherwise spell out as literals. Keeping
// them together means a port to another OS changes this one file.

inline constexpr char PLAT_EXE_SUFFIX[] = "";
inline constexpr char PLAT_LIB_SUFFIX[] = ".so";
// Names the prebuilt recompiler toolchain flavour this host can run.
inline constexpr char PLAT_ARCH_ABI[] = "linux-x64";
inline constexpr char PLAT_TOOLCHAIN_ASSET[] = "cmake-clang-v1-linux-x64.zip";
inline constexpr char PLAT_PATH_SEP = '/';
inline constexpr char PLAT_PATH_LIST_SEP = ':';
