/*
 * Turns the numeric codes of the command log into the text that starts a call in Telnet, MATLAB,
 * Python or .NET syntax. Two constant tables hold the rows, one for commands and one for module
 * commands, and both lookups run the same search over their own table. A log formatter takes the
 * row, reads the column of its syntax and adds handle, arguments and closing text itself. The
 * texts are therefore fragments, and the point where a fragment stops decides what the formatter
 * has to add.
 */
#include "CommandNames.hpp"

#include "CommandLog/CommandLogCodes.hpp"

#include <algorithm>
#include <iterator>

namespace vextro {

namespace {

// Columns follow the struct: code, Telnet, MATLAB, Python, .NET. The MATLAB text stops after the
// quoted name without a comma, while ordinary Python and .NET texts end in an open parenthesis:
// LOG_SET_INT gives qvDAQ('setInt' but daq.setInt(. Telnet drops the value type, so the double,
// int, byte and string setters share the word set. A new row needs a Python text even if other
// columns are null, because LogFormatterPython tests only for a missing row.
const CommandNames commandTable[] = {
    {LOG_SET_DOUBLE, "set", "qvDAQ('setDouble'", "daq.setDouble(", "daq.setDouble("},
    {LOG_SET_INT, "set", "qvDAQ('setInt'", "daq.setInt(", "daq.setInt("},
    {LOG_SET_BYTE, "set", "qvDAQ('setByte'", "daq.setByte(", "daq.setByte("},
    {LOG_SET_STRING, "set", "qvDAQ('setString'", "daq.setString(", "daq.setString("},
    {LOG_SYNC_SET_DOUBLE, "syncSet", "qvDAQ('syncSetDouble'", "daq.syncSetDouble(", "daq.syncSetDouble("},
    {LOG_SYNC_SET_INT, "syncSet", "qvDAQ('syncSetInt'", "daq.syncSetInt(", "daq.syncSetInt("},
    {LOG_SYNC_SET_BYTE, "syncSet", "qvDAQ('syncSetByte'", "daq.syncSetByte(", "daq.syncSetByte("},
    {LOG_SYNC_SET_STRING, "syncSet", "qvDAQ('syncSetString'", "daq.syncSetString(", "daq.syncSetString("},
    {LOG_GET_DOUBLE, "?", "qvDAQ('getDouble'", "daq.getDouble(", "daq.getDouble("},
    {LOG_GET_INT, "?", "qvDAQ('getInt'", "daq.getInt(", "daq.getInt("},
    {LOG_GET_BYTE, "?", "qvDAQ('getByte'", "daq.getByte(", "daq.getByte("},
    {LOG_GET_STRING, "?", "qvDAQ('getString'", "daq.getString(", "daq.getString("},
    {LOG_GET_DEMOD, "?", "qvDAQ('getSample'", "daq.getSample(", "daq.getDemodSample("},
    {LOG_GET_DIO, "?", "qvDAQ('getDIO'", "daq.getDIO(", "daq.getDIOSample("},
    {LOG_GET_AUXIN, "?", "qvDAQ('getAuxInSample'", "daq.getAuxInSample(", "daq.getAuxInSample("},
    {LOG_GET_COMPLEX, "?", "qvDAQ('getComplex'", "daq.getComplex(", "daq.getComplex("},
    {LOG_LISTNODES, "ls", "qvDAQ('listNodes'", "daq.listNodes(", "daq.listNodes("},
    {LOG_SUBSCRIBE, "subs", "qvDAQ('subscribe'", "daq.subscribe(", "daq.subscribe("},
    {LOG_UNSUBSCRIBE, "unsubs", "qvDAQ('unsubscribe'", "daq.unsubscribe(", "daq.unsubscribe("},
    {LOG_GET_AS_EVENT, "# getAsEvent", "qvDAQ('getAsEvent'", "daq.getAsEvent(", "daq.getAsEvent("},
    {LOG_UPDATE, "update", "qvDAQ('update'", "daq.update(", "daq.update("},
    {LOG_POLL_EVENT, "# pollEvent", "qvDAQ('pollEvent'", "daq.pollEvent(", "daq.pollEvent("},
    {LOG_POLL, "# poll", "qvDAQ('poll'", "daq.poll(", "daq.poll("},
    {LOG_CONNECT_DEVICE, "# connectDevice", "qvDAQ('connectDevice'", "daq.connectDevice(", "daq.connectDevice("},
    {LOG_DISCONNECT_DEVICE, "# disconnectDevice", "qvDAQ('disconnectDevice'", "daq.disconnectDevice(",
     "daq.disconnectDevice("},
    {LOG_SYNC, "# sync", "qvDAQ('sync'", "daq.sync(", "daq.sync("},
    {LOG_ECHO_DEVICE, "# echoDevice", "qvDAQ('echoDevice'", "daq.echoDevice(", "daq.echoDevice("},
    {LOG_GET, "?", "qvDAQ('get'", "daq.get(", "daq.get("},
    {LOG_SET_COMPLEX, "set", "qvDAQ('setComplex'", "daq.setComplex(", "daq.setComplex("},
    {LOG_SET_VECTOR, "set", "qvDAQ('setVector'", "daq.setVector(", "daq.setVector("},
    // A transaction is one call of set with a list of pairs, which only
    // the Python syntax has.
    {LOG_TRANSACTION_BEGIN, nullptr, nullptr, "daq.set([", nullptr},
    {LOG_TRANSACTION_END, nullptr, nullptr, "]", nullptr},
    {LOG_TRANSACTION_SET, nullptr, nullptr, "", nullptr},
};

// Here the place of the module handle shapes the texts. MATLAB passes it as the first argument, so
// its text ends in a comma and a space and the handle follows; Python and .NET call a method on
// it, so theirs begin with a dot and the handle goes in front. Typed setters keep their type only
// in .NET: MODULE_SET_DOUBLE is .set( in Python but .setDouble( there. No column may be null,
// since the formatters check only whether the row exists.
const CommandNames moduleTable[] = {
    {MODULE_SET, "# module set", "qvDAQ('set', ", ".set(", ".set("},
    {MODULE_SET_DOUBLE, "# module set", "qvDAQ('set', ", ".set(", ".setDouble("},
    {MODULE_SET_INT, "# module set", "qvDAQ('set', ", ".set(", ".setInt("},
    {MODULE_SET_STRING, "# module set", "qvDAQ('set', ", ".set(", ".setString("},
    {MODULE_GET, "# module get", "qvDAQ('get', ", ".get(", ".get("},
    {MODULE_GET_DOUBLE, "# module get", "qvDAQ('getDouble', ", ".getDouble(", ".getDouble("},
    {MODULE_GET_INT, "# module get", "qvDAQ('getInt', ", ".getInt(", ".getInt("},
    {MODULE_GET_STRING, "# module get", "qvDAQ('getString', ", ".getString(", ".getString("},
    {MODULE_SUBSCRIBE, "# module subscribe", "qvDAQ('subscribe', ", ".subscribe(", ".subscribe("},
    {MODULE_UNSUBSCRIBE, "# module unsubscribe", "qvDAQ('unsubscribe', ", ".unsubscribe(", ".unsubscribe("},
    {MODULE_EXECUTE, "# module execute", "qvDAQ('execute', ", ".execute(", ".execute("},
    {MODULE_START, "# module start", "qvDAQ('start', ", ".start(", ".start("},
    {MODULE_FINISH, "# module finish", "qvDAQ('finish', ", ".finish(", ".finish("},
    {MODULE_STOP, "# module stop", "qvDAQ('stop', ", ".stop(", ".stop("},
    {MODULE_TRIGGER, "# module trigger", "qvDAQ('trigger', ", ".trigger(", ".trigger("},
    {MODULE_SAVE, "# module save", "qvDAQ('save', ", ".save(", ".save("},
    {MODULE_READ, "# module read", "qvDAQ('read', ", ".read(", ".read("},
    {MODULE_FINISHED, "# module finished", "qvDAQ('finished', ", ".finished(", ".finished("},
    {MODULE_STOPPED, "# module stopped", "qvDAQ('stopped', ", ".stopped(", ".stopped("},
    {MODULE_PROGRESS, "# module progress", "qvDAQ('progress', ", ".progress(", ".progress("},
    {MODULE_SET_COMPLEX, "# module set", "qvDAQ('set', ", ".set(", ".setComplex("},
};

// Taking the array by reference lets N be deduced, so a table can grow without a size to update.
// The search is linear and needs no sorted rows; if a code stood in a table twice, the first row
// would win.
template <size_t N> const CommandNames* find(const CommandNames (&table)[N], uint32_t code) {
  const auto found =
      std::find_if(std::begin(table), std::end(table), [code](const CommandNames& e) { return e.code == code; });
  // The pointer leads into a table with static storage, so it stays valid after the call and
  // nobody has to free it.
  return found == std::end(table) ? nullptr : &*found;
}

} // namespace

// A row found here can still hold null texts, as the transaction rows do for Telnet, MATLAB and
// .NET.
const CommandNames* findCommandNames(uint32_t code) {
  return find(commandTable, code);
}

// Searches the module rows alone, so a code that exists only among the commands gives null here.
const CommandNames* findModuleCommandNames(uint32_t code) {
  return find(moduleTable, code);
}

} // namespace vextro
