#!/usr/bin/python3
"""A storage SCP on odil for the engine's interop tests: serves one association after another on
PORT (127.0.0.1 is where the tests connect), answers C-ECHO, writes each stored data set to
FOLDER/<SOP Instance UID>.dcm and answers success. Runs until the test stops it.

Usage: odil_storescp.py PORT FOLDER
"""
import sys
import time

import odil

C_ECHO_RQ = 0x0030


def store_into(folder):
    def store(request):
        data_set = request.get_data_set()
        uid = data_set.as_string("SOPInstanceUID")[0].decode().rstrip("\0 ")
        odil.Writer.write_file(data_set, "%s/%s.dcm" % (folder, uid))
        return 0
    return store


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    while True:
        association = odil.Association()
        try:
            association.receive_association("v4", port)
        except Exception:  # a connection that closed before it asked for an association
            time.sleep(0.05)
            continue
        store = odil.StoreSCP(association)
        store.set_callback(store_into(folder))
        echo = odil.EchoSCP(association)
        echo.set_callback(lambda request: 0)
        try:
            while True:
                message = association.receive_message()
                field = message.get_command_set().as_int("CommandField")[0]
                (echo if field == C_ECHO_RQ else store)(message)
        except (odil.AssociationReleased, odil.AssociationAborted):
            pass


if __name__ == "__main__":
    main()
