// Reference counting, per-thread initialisation and object creation by class id.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/com_runtime.h"

namespace {

struct IThing : IUnknown {
  static const IID& iid() {
    static const IID id = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    return id;
  }
  virtual int value() = 0;
};

// Objects of thing now alive. It must be back at 0 when a test ends, since the first test expects
// exactly 1 after its own new.
int g_alive = 0;

class thing : public com_object<IThing> {
 public:
  thing() { ++g_alive; }
  ~thing() override { --g_alive; }
  int value() override { return 42; }
};

const CLSID clsid_thing = {0xCD7791B9, 0x43FD, 0x42C5, {0xAE, 0x42, 0x8D, 0xD2, 0x81, 0x1F, 0x04, 0x19}};

TEST(ComObject, CountsAndFreesAtZero) {
  IThing* t = new thing;
  EXPECT_EQ(g_alive, 1);
  EXPECT_EQ(t->AddRef(), 2u);
  IUnknown* u = nullptr;
  // A successful query takes a reference too: the count goes from 2 to 3, so the Release through u
  // returns 2.
  EXPECT_EQ(t->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u)), S_OK);
  EXPECT_EQ(u->Release(), 2u);
  // Starts non-null so that the check below proves a failed query clears the pointer. It adds no
  // reference either, so the two releases return 1 and 0.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(t->QueryInterface(IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(t->Release(), 1u);
  EXPECT_EQ(t->Release(), 0u);
  EXPECT_EQ(g_alive, 0);
}

TEST(ComRuntime, InitialisationIsCountedPerThread) {
  EXPECT_EQ(com_init_count(), 0);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE still counts as an initialisation, which is why two CoUninitialize calls are needed to
  // get back to 0.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  std::thread([] { EXPECT_EQ(com_init_count(), 0); }).join();
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(com_init_count(), 0);
  CoUninitialize();  // one too many changes nothing
  EXPECT_EQ(com_init_count(), 0);
}

TEST(ComRuntime, CreateInstanceByClassId) {
  IThing* t = nullptr;
  void** out = reinterpret_cast<void**>(&t);
  // Registering works before CoInitialize; creating does not, as the next line shows.
  com_register_class(clsid_thing, [] { return static_cast<IUnknown*>(new thing); });
  EXPECT_EQ(CoCreateInstance(clsid_thing, nullptr, CLSCTX_ALL, IThing::iid(), out), CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ASSERT_EQ(CoCreateInstance(clsid_thing, nullptr, CLSCTX_ALL, IThing::iid(), out), S_OK);
  EXPECT_EQ(t->value(), 42);
  // A return of 0 shows the caller held the only reference.
  EXPECT_EQ(t->Release(), 0u);
  // The object lacks this interface, and g_alive at 0 then shows none is left behind.
  EXPECT_EQ(CoCreateInstance(clsid_thing, nullptr, CLSCTX_ALL, IID_IDispatch, out), E_NOINTERFACE);
  EXPECT_EQ(g_alive, 0);
  // A null factory removes the class, so it does not stay registered for later tests.
  com_register_class(clsid_thing, nullptr);
  EXPECT_FALSE(com_is_class_registered(clsid_thing));
  EXPECT_EQ(CoCreateInstance(clsid_thing, nullptr, CLSCTX_ALL, IThing::iid(), out), REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

TEST(ComGuid, TextRoundTrip) {
  EXPECT_EQ(com_guid_to_string(clsid_thing), "{CD7791B9-43FD-42C5-AE42-8DD2811F0419}");
  GUID g;
  ASSERT_TRUE(com_guid_from_string("{00000100-0000-0010-8000-00aa006d2ea4}", g));
  EXPECT_EQ(com_guid_to_string(g), "{00000100-0000-0010-8000-00AA006D2EA4}");
  // Refused in turn: a last group of 11 digits, a plus in place of a dash, and a G among the hex
  // digits.
  EXPECT_FALSE(com_guid_from_string("{00000100-0000-0010-8000-00aa006d2ea}", g));
  EXPECT_FALSE(com_guid_from_string("{00000100-0000-0010-8000+00aa006d2ea4}", g));
  EXPECT_FALSE(com_guid_from_string("{0000010G-0000-0010-8000-00aa006d2ea4}", g));
}

}  // namespace
