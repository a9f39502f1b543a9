; The installer a release engineer would otherwise build: the same files stored, its CRC check on,
; silent, unpacked into its temporary plug-ins folder, the same stand-in setup run and its exit
; code passed on. makensis -DTARGET=... -DOUT=... -DSETUP=... -DPARTS=<folder>
Unicode true
Target ${TARGET}
SetCompress off
CRCCheck on
SilentInstall silent
RequestExecutionLevel user
OutFile "${OUT}"

Section
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "/oname=setup.exe" "${SETUP}"
  File "${PARTS}/*.bin"
  ExecWait '"$PLUGINSDIR\setup.exe"' $0
  SetOutPath "$TEMP"
  SetErrorLevel $0
SectionEnd
