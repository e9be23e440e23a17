; The setup program of the Korvath FLV Demultiplexer.
;
; On 64-bit Windows it installs both filter libraries, the 64-bit one under Program Files
; and the 32-bit one under Program Files (x86), and registers each with the regsvr32 of
; its own bitness (System32's and SysWOW64's); on 32-bit Windows the 32-bit library alone
; under Program Files. The uninstaller, beside the main library, unregisters both, removes
; the files and folders it installed, the shared entries that the installation added
; (shared_entries.nsh) and its own entry in the list of installed programs.
; /S runs either silently; the exit code is then 0 on success, 2 on a failure.
;
; Built by build_installer.sh:
;   makensis -DVERSION=1.0.0 -DDLL32=<i686 flvdmx.ax> -DDLL64=<x86_64 flvdmx.ax> -DOUTFILE=<setup.exe> flvdmx.nsi

Unicode true
!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "Korvath FLV Demultiplexer"
!define PUBLISHER "Korvath"
!define FOLDER "Korvath FLV Demultiplexer"
!define LIBRARY "flvdmx.ax"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvathFlvDemultiplexer"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
; The folders are fixed (one per bitness), so there is no directory page.
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The same version texts as the library's own resource, which has no copyright line either.
!pragma warning disable 9100
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

; $Folder32: the 32-bit library's folder; $INSTDIR holds the main library and the
; uninstaller (the 64-bit library's folder on 64-bit Windows).
Var Folder32

!include "registration.nsh"
!include "shared_entries.nsh"

; Where the libraries go, and the registry view of the system's own bitness (for the
; uninstall entry). Both programs start with it.
!macro ChooseFolders
  ${If} ${RunningX64}
    SetRegView 64
    StrCpy $INSTDIR "$PROGRAMFILES64\${FOLDER}"
    StrCpy $Folder32 "$PROGRAMFILES32\${FOLDER}"
  ${Else}
    StrCpy $INSTDIR "$PROGRAMFILES\${FOLDER}"
    StrCpy $Folder32 "$INSTDIR"
  ${EndIf}
!macroend

Function .onInit
  !insertmacro ChooseFolders
FunctionEnd

Function un.onInit
  !insertmacro ChooseFolders
FunctionEnd

; The files the setup program installs, less the uninstaller. A library that a running
; player holds is deleted at the next restart.
!macro RemoveFiles
  Delete /REBOOTOK "$Folder32\${LIBRARY}"
  RMDir /REBOOTOK "$Folder32"
  Delete /REBOOTOK "$INSTDIR\${LIBRARY}"
  RMDir /REBOOTOK "$INSTDIR"
!macroend

; Everything an installation leaves, less the uninstaller: the registrations, the shared
; entries it added, the files, the uninstall key.
!macro UndoInstallation
  SetOutPath "$TEMP"  ; a folder that is the working directory cannot be removed
  !insertmacro UnregisterInstalled 0
  !insertmacro InEachView RemoveAdded
  !insertmacro RemoveFiles
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
!macroend

Section "Install"
  ; A library already there (an earlier installation) is unregistered before it is
  ; replaced, so that registration counts it once; the notes of the first installation
  ; about the shared entries are kept.
  !insertmacro UnregisterInstalled 0
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "DisplayName"
  ${If} $0 == ""
    !insertmacro InEachView NoteMissing
  ${EndIf}

  SetOutPath "$Folder32"
  File "/oname=${LIBRARY}" "${DLL32}"
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR"
    File "/oname=${LIBRARY}" "${DLL64}"
  ${EndIf}
  !insertmacro Register 32 "$Folder32\${LIBRARY}"
  ${If} ${RunningX64}
    !insertmacro Register 64 "$INSTDIR\${LIBRARY}"
  ${EndIf}
  !insertmacro InEachView NoteAdded

  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; Nothing is removed while a library stays registered: the uninstaller can be run again.
  !insertmacro UnregisterInstalled 1
  !insertmacro InEachView RemoveAdded
  Delete "$INSTDIR\${UNINSTALLER}"
  !insertmacro RemoveFiles
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
