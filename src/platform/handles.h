// Opaque handles of the window model. The window system (window.h) defines
// the objects; everyone else passes the handles around.
#pragma once

struct Window;
using WindowHandle = Window*;

struct ModuleInstance;
using InstanceHandle = ModuleInstance*;
