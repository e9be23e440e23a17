// The one header through which the filter's code reaches COM, DirectShow and Win32.
// On Windows it is the SDK (mingw-w64's headers and import libraries); elsewhere it is
// our own subset in native/. Code outside platform/ never asks which one it got.
#pragma once

#if defined(_WIN32)
#ifndef STRSAFE_NO_DEPRECATE
#define STRSAFE_NO_DEPRECATE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <dshow.h>
#include <dvdmedia.h>
#include <mfapi.h>
#include <mmreg.h>
#include <objbase.h>
#include <vfwmsgs.h>
#include <windows.h>
#include <wmcodecdsp.h>
#else
#include "native/com.h"
#include "native/dshow.h"
#include "native/module.h"
#include "native/registry.h"
#include "native/win_sync.h"
#include "native/win_types.h"
#endif

#include "layout_checks.h"
