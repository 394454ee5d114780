; The Windows setup program: the runnable folder under Program Files, a Start-menu entry and an
; uninstaller. Made by scripts/build-windows.sh:
;   makensis -DAPP_DIR=<runnable folder> -DOUT_FILE=<setup.exe> -DVERSION=<x.y.z> windows/installer.nsi
; Silent install: velmaris-setup.exe /S [/D=<folder>]; silent removal: uninstall.exe /S
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; The same bytes from the same folder.
SetDateSave off

!include "MUI2.nsh"
!include "x64.nsh"

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmaris"

Name "Velmaris"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\Velmaris"
RequestExecutionLevel admin
BrandingText "Velmaris ${VERSION}"

!define MUI_ICON "${APP_DIR}\app_icon.ico"
!define MUI_UNICON "${APP_DIR}\app_icon.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\velmaris.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Turkish"

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Velmaris"
    SetOutPath "$INSTDIR"
    File /r "${APP_DIR}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Velmaris.lnk" "$INSTDIR\velmaris.exe"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Velmaris"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\velmaris.exe"
    WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\Velmaris.lnk"
    ; The autostart entry the settings dialog wrote (HKCU Run, value "Velmaris").
    DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "Velmaris"
    ; The operator's settings, templates and log live in the data folder, not here.
    RMDir /r "$INSTDIR"
    DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
