#!/bin/sh
# Compiles the help pages into dist/bin/Kaltover20Help.chm with chmcmd
# (Debian package fp-utils). The compiled file is kept in the repository, so
# the build needs no help compiler; run this after editing the pages.
set -e
cd "$(dirname "$0")"
chmcmd --no-html-scan Kaltover20Help.hhp
mv Kaltover20Help.chm ../bin/Kaltover20Help.chm
