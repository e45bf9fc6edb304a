// The COM surface the plug-ins use: GUIDs, IUnknown, IClassFactory.
#pragma once

#include "com/guid.h"
#include "com/unknwn.h"

// The two exports of every COM in-process server.
extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
extern "C" HRESULT DllCanUnloadNow();
