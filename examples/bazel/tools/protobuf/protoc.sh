#!/bin/sh
# Debian's protoc (protobuf-compiler), as the compiler of proto_library.
exec /usr/bin/protoc "$@"
