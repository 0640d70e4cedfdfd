#!/usr/bin/env python3
"""The host interface from ctypes: load the driver, open its device, fetch the
status table, call its version slot, close, unload, and read the pool faults."""
import ctypes
import sys

platform = ctypes.CDLL(sys.argv[1], mode=ctypes.RTLD_GLOBAL)
driver_path = sys.argv[2].encode()


class PoolFaults(ctypes.Structure):
    _fields_ = [(n, ctypes.c_uint64) for n in ("wrongTag", "doubleRelease", "unknownRelease", "badType", "leaked")]


def check(cond, what):
    if not cond:
        print("FAIL:", what)
        sys.exit(1)


platform.zqk_tag.restype = ctypes.c_uint32
check(platform.zqk_tag(b"ZQNP") == int.from_bytes(b"ZQNP", "little"), "tag in memory order")
platform.zqk_reset()
driver = ctypes.c_void_p()
status = platform.zqk_load_driver_utf8(driver_path, b"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\zqkrnl",
                                       ctypes.byref(driver))
check(status == 0 and driver.value, "DriverEntry: %#x" % (status & 0xFFFFFFFF))
file = ctypes.c_void_p()
check(platform.zqk_open(b"\\Device\\vr_zq.{5B0C7E31-9A2D-4F68-B3E4-0D17A9C2F846}", ctypes.byref(file)) == 0, "open")
check(platform.zqk_unload_allowed(driver) == 0, "unload blocked while open")
reply = (ctypes.c_uint8 * 16)(*([0xA5] * 16))
check(platform.zqk_device_control(file, 1, 0, 0x221807, reply, 16) == 0, "control code")
check(bytes(reply[0:8]) == b"\x10\x00\x00\x00\xa5\xa5\xa5\xa5", "reply head: %r" % bytes(reply[0:8]))
table = int.from_bytes(bytes(reply[8:16]), "little")
check(ctypes.c_uint32.from_address(table).value == 504, "table size")
version_slot = ctypes.CFUNCTYPE(ctypes.c_int32, *([ctypes.POINTER(ctypes.c_uint16)] * 4))(
    ctypes.c_void_p.from_address(table + 8).value)
v = [ctypes.c_uint16() for _ in range(4)]
check(version_slot(*[ctypes.byref(x) for x in v]) == 0, "version slot")
check(v[3].value == 1001, "kernel revision %d" % v[3].value)
check(platform.zqk_cleanup(file) == 0 and platform.zqk_close(file) == 0, "cleanup and close")
check(platform.zqk_unload_allowed(driver) == 1, "unload allowed after cleanup")
check(platform.zqk_unload(driver) == 0, "unload")
faults = PoolFaults()
platform.zqk_pool_faults(ctypes.byref(faults))
check(faults.wrongTag == 0 and faults.doubleRelease == 0 and faults.leaked == 0, "pool faults")
print("host ctypes: 1 passed, 0 failed")
