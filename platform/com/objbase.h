// The COM surface the plug-ins use: GUIDs, IUnknown, IClassFactory.
#pragma once

#include "com/guid.h"
#include "com/unknwn.h"

// The two exports of every COM in-process server.
extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
extern "C" HRESULT DllCanUnloadNow();

// ---- The COM library of a process: apartments and in-process classes.
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0
#ifndef REGDB_E_CLASSNOTREG
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154L)
#endif
#ifndef CO_E_NOTINITIALIZED
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0L)
#endif
#ifndef RPC_E_CHANGED_MODE
#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106L)
#endif
using LPCOLESTR = const WCHAR*;
using LPOLESTR = WCHAR*;

// S_OK for the thread's first initialisation, S_FALSE for each further one
// (each needs its CoUninitialize); another concurrency model than the
// thread's first: RPC_E_CHANGED_MODE.
extern "C" HRESULT CoInitialize(LPVOID pvReserved);
extern "C" HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
extern "C" void CoUninitialize();
// The classes of the platform's in-process servers (the shell's link
// object); CO_E_NOTINITIALIZED on a thread without COM, REGDB_E_CLASSNOTREG
// for an unknown class or a context without CLSCTX_INPROC_SERVER,
// CLASS_E_NOAGGREGATION for an outer object.
extern "C" HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    LPVOID* ppv);

namespace vmk::com {
// Makes a new object of an in-process class and asks it for riid.
using CreateFn = HRESULT (*)(REFIID riid, void** ppv);
// Registers a class of the platform (at static initialisation).
bool RegisterInprocClass(const CLSID& clsid, CreateFn create);
} // namespace vmk::com
