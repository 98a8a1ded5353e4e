// SPDX-License-Identifier: MIT
// Everything a Deskbar add-on and its installer include.
#include <Alert.h>
#include <Application.h>
#include <Box.h>
#include <Button.h>
#include <ColorControl.h>
#include <Deskbar.h>
#include <Directory.h>
#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <Font.h>
#include <InterfaceDefs.h>
#include <Menu.h>
#include <MenuItem.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <Node.h>
#include <OS.h>
#include <Path.h>
#include <PopUpMenu.h>
#include <RadioButton.h>
#include <Roster.h>
#include <TextControl.h>
#include <View.h>
#include <Window.h>
