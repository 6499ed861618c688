; The Windows installer of the evaluation program: the release folder into Program Files, a
; Start-menu folder with the program, the tool's console and the uninstaller, and an entry under
; Apps & features. makensis -DVERSION=x.y -DSOURCE=<release folder> -DOUTFILE=<setup.exe>
; A 64-bit installer for the 64-bit program: it runs where the program can.
Target amd64-unicode
!include "MUI2.nsh"

!define PRODUCT "QTS48517 Eval"
!define REGKEY "SOFTWARE\${PRODUCT}"
!define UNINSTKEY "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${REGKEY}" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!insertmacro MUI_PAGE_LICENSE "${SOURCE}\licenses\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    ; The program is 64-bit: its registry entries belong to the 64-bit view.
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Program"
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*.*"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    ; The program reads this to tell an installed copy (logs into Documents\QTS48517) from an
    ; unpacked one (logs beside itself).
    WriteRegStr HKLM "${REGKEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTKEY}" "Publisher" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\qts48517-eval.exe"
    WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1

    SetShellVarContext all
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\qts48517-eval.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT} (simulated sensor).lnk" \
        "$INSTDIR\qts48517-eval.exe" "--simulate"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Command line (qts48517-cli).lnk" "$SYSDIR\cmd.exe" \
        '/k "cd /d "$INSTDIR" && qts48517-cli --help"'
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\Uninstall.exe"
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    RMDir /r "$SMPROGRAMS\${PRODUCT}"
    ; Only what the installer put there: the release's list of files, then the folders emptied.
    !include "${FILELIST}"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTKEY}"
    DeleteRegKey HKLM "${REGKEY}"
SectionEnd
