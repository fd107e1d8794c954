'''Simulated bluetoothd for kestrune's tests.

Extends python-dbusmock's bluez5 template with what a real bluetoothd does and
the stock template leaves out:

- AgentManager1 accepts the empty capability (bluetoothd maps "" to
  KeyboardDisplay) and remembers which bus name registered each agent, so the
  agent can be called back.
- Device1.Pair asks the default agent RequestConfirmation(device, passkey) and
  pairs only when the agent accepts; the reply to Pair is sent asynchronously,
  so the simulation keeps serving other calls while the agent thinks.
- The Mock interface can make "BlueZ" ask the agent on its own, as it does when
  a remote device starts a pairing or connects to a service.
- Connect/Disconnect work on the Connected property itself, and discovery no
  longer flips Discoverable unless the filter really asks for it.

Every answer of the agent is recorded; GetAgentReplies returns them.
'''

from pathlib import Path

import dbus

from dbusmock import mockobject
from dbusmock.templates import bluez5
from dbusmock.templates.bluez5 import *  # noqa: F401,F403  (re-export the stock Mock methods)

BUS_NAME = bluez5.BUS_NAME
MAIN_OBJ = bluez5.MAIN_OBJ
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

AGENT_IFACE = 'org.bluez.Agent1'
AGENT_MANAGER_IFACE = bluez5.AGENT_MANAGER_IFACE
ADAPTER_IFACE = bluez5.ADAPTER_IFACE
DEVICE_IFACE = bluez5.DEVICE_IFACE
BLUEZ_MOCK_IFACE = bluez5.BLUEZ_MOCK_IFACE

# bluetoothd waits this long for an agent's answer before it gives up.
AGENT_TIMEOUT_S = 60
DEFAULT_PASSKEY = 314159

_state = {
    'agents': {},          # path -> (sender, capability)
    'default': None,       # (sender, path)
    'replies': [],         # what the agent answered, in order
    'passkey': DEFAULT_PASSKEY,
}


def _manager():
    return mockobject.objects['/org/bluez']


def _device_path(adapter_name, address):
    return '/org/bluez/' + adapter_name + '/dev_' + address.replace(':', '_').upper()


def _device(adapter_name, address):
    path = _device_path(adapter_name, address)
    if path not in mockobject.objects:
        raise dbus.exceptions.DBusException('Device %s does not exist.' % address,
                                            name=BLUEZ_MOCK_IFACE + '.NoSuchDevice')
    return mockobject.objects[path]


def _record(text):
    _state['replies'].append(text)


def _default_agent():
    # Like the stock template: without RequestDefaultAgent, the first agent
    # registered serves.
    if _state['default'] is not None:
        return _state['default']
    for path, (sender, _cap) in _state['agents'].items():
        return (sender, path)
    return None


def _call_agent(method, args, signature, on_ok, on_error):
    default = _default_agent()
    if default is None:
        on_error(dbus.exceptions.DBusException('No agent', name='org.bluez.Error.AuthenticationFailed'))
        return
    sender, path = default
    conn = _manager().connection
    conn.call_async(sender, path, AGENT_IFACE, method, signature, args,
                    on_ok, on_error, timeout=AGENT_TIMEOUT_S)


def _set_device_props(device, props):
    for key, value in props.items():
        device.props[DEVICE_IFACE][key] = value
    device.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                      [DEVICE_IFACE, props, []])


def _mark_paired(device):
    address = str(device.props[DEVICE_IFACE]['Address'])
    adapter_name = Path(str(device.props[DEVICE_IFACE]['Adapter'])).name
    bluez5.PairDevice(None, adapter_name, address, bluez5.MOCK_PHONE_CLASS)


# --- AgentManager1 -----------------------------------------------------------

@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='os', out_signature='',
                     sender_keyword='sender')
def _register_agent(_manager_obj, agent_path, capability, sender=None):
    caps = ['', 'DisplayOnly', 'DisplayYesNo', 'KeyboardOnly', 'NoInputNoOutput', 'KeyboardDisplay']
    if str(agent_path) in _state['agents']:
        raise dbus.exceptions.DBusException('Already Exists', name='org.bluez.Error.AlreadyExists')
    if capability not in caps:
        raise dbus.exceptions.DBusException('Invalid arguments', name='org.bluez.Error.InvalidArguments')
    _state['agents'][str(agent_path)] = (str(sender), str(capability) or 'KeyboardDisplay')
    _record('RegisterAgent %s %s' % (agent_path, str(capability) or 'KeyboardDisplay'))


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='o', out_signature='',
                     sender_keyword='sender')
def _request_default_agent(_manager_obj, agent_path, sender=None):
    agent = _state['agents'].get(str(agent_path))
    if agent is None or agent[0] != str(sender):
        raise dbus.exceptions.DBusException('Does Not Exist', name='org.bluez.Error.DoesNotExist')
    _state['default'] = (str(sender), str(agent_path))
    _record('RequestDefaultAgent %s' % agent_path)


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='o', out_signature='',
                     sender_keyword='sender')
def _unregister_agent(_manager_obj, agent_path, sender=None):
    agent = _state['agents'].get(str(agent_path))
    if agent is None or agent[0] != str(sender):
        raise dbus.exceptions.DBusException('Does Not Exist', name='org.bluez.Error.DoesNotExist')
    del _state['agents'][str(agent_path)]
    if _state['default'] == (str(sender), str(agent_path)):
        _state['default'] = None


# --- Device1 -----------------------------------------------------------------

@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='',
                     async_callbacks=('reply', 'error'))
def _pair(device, reply=None, error=None):
    if device.props[DEVICE_IFACE]['Paired']:
        error(dbus.exceptions.DBusException('Already Exists', name='org.bluez.Error.AlreadyExists'))
        return
    if _default_agent() is None:
        # No agent: bluetoothd falls back to "just works" pairing.
        _mark_paired(device)
        reply()
        return
    passkey = _state['passkey']

    def accepted(*_args):
        _record('RequestConfirmation %s %06d accepted' % (device.path, passkey))
        _mark_paired(device)
        reply()

    def refused(exc):
        name = exc.get_dbus_name() if hasattr(exc, 'get_dbus_name') else str(exc)
        _record('RequestConfirmation %s %06d refused %s' % (device.path, passkey, name))
        if name == 'org.bluez.Error.Canceled':
            error(dbus.exceptions.DBusException('Authentication Canceled',
                                                name='org.bluez.Error.AuthenticationCanceled'))
        else:
            error(dbus.exceptions.DBusException('Authentication Rejected',
                                                name='org.bluez.Error.AuthenticationRejected'))

    _call_agent('RequestConfirmation', (dbus.ObjectPath(device.path), dbus.UInt32(passkey)), 'ou',
                accepted, refused)


@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='')
def _connect(device):
    if device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Already Connected', name='org.bluez.Error.AlreadyConnected')
    _set_device_props(device, {'Connected': dbus.Boolean(True, variant_level=1)})


@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='')
def _disconnect(device):
    if not device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Not Connected', name='org.bluez.Error.NotConnected')
    _set_device_props(device, {'Connected': dbus.Boolean(False, variant_level=1)})


def _override(obj, iface, name, fn):
    in_sig, out_sig = obj.methods[iface][name][0], obj.methods[iface][name][1]
    obj.methods[iface][name] = (in_sig, out_sig, '', fn)


# --- Adapter1 ----------------------------------------------------------------

def _discovery(adapter, on):
    props = adapter.props[ADAPTER_IFACE]
    props['Discovering'] = dbus.Boolean(on, variant_level=1)
    changed = {'Discovering': props['Discovering']}
    filt = props.get('DiscoveryFilter')
    if filt and filt.get('Discoverable'):
        props['Discoverable'] = dbus.Boolean(on, variant_level=1)
        changed['Discoverable'] = props['Discoverable']
    adapter.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                       [ADAPTER_IFACE, changed, []])


@dbus.service.method(ADAPTER_IFACE, in_signature='', out_signature='')
def _start_discovery(adapter):
    if not adapter.props[ADAPTER_IFACE]['Powered']:
        raise dbus.exceptions.DBusException('Resource Not Ready', name='org.bluez.Error.NotReady')
    _discovery(adapter, True)


@dbus.service.method(ADAPTER_IFACE, in_signature='', out_signature='')
def _stop_discovery(adapter):
    _discovery(adapter, False)


# --- Mock interface additions ------------------------------------------------

@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ss', out_signature='s')
def AddAdapter(self, device_name, system_name):
    path = bluez5.AddAdapter(self, device_name, system_name)
    adapter = mockobject.objects[path]
    _override(adapter, ADAPTER_IFACE, 'StartDiscovery', _start_discovery)
    _override(adapter, ADAPTER_IFACE, 'StopDiscovery', _stop_discovery)
    return path


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sss', out_signature='s')
def AddDevice(self, adapter_device_name, device_address, alias):
    path = bluez5.AddDevice(self, adapter_device_name, device_address, alias)
    device = mockobject.objects[path]
    _override(device, DEVICE_IFACE, 'Pair', _pair)
    _override(device, DEVICE_IFACE, 'Connect', _connect)
    _override(device, DEVICE_IFACE, 'Disconnect', _disconnect)
    return path


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='u', out_signature='')
def SetPairingPasskey(_self, passkey):
    '''The passkey that the next Pair or AskConfirmation puts to the agent.'''
    _state['passkey'] = int(passkey)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='as')
def GetAgentReplies(_self):
    return dbus.Array(_state['replies'], signature='s')


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='s')
def GetDefaultAgent(_self):
    default = _default_agent()
    return '' if default is None else default[1]


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ss', out_signature='')
def AskConfirmation(_self, adapter_device_name, device_address):
    '''A remote device starts a pairing: ask the default agent to confirm the
    passkey; pair the device if it accepts.'''
    device = _device(adapter_device_name, device_address)
    passkey = _state['passkey']

    def accepted(*_args):
        _record('RequestConfirmation %s %06d accepted' % (device.path, passkey))
        _mark_paired(device)

    def refused(exc):
        _record('RequestConfirmation %s %06d refused %s' % (device.path, passkey, exc.get_dbus_name()))

    _call_agent('RequestConfirmation', (dbus.ObjectPath(device.path), dbus.UInt32(passkey)), 'ou',
                accepted, refused)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sss', out_signature='')
def AskAuthorizeService(_self, adapter_device_name, device_address, uuid):
    '''A remote device connects to a local service: ask the default agent.'''
    device = _device(adapter_device_name, device_address)

    def granted(*_args):
        _record('AuthorizeService %s %s granted' % (device.path, uuid))

    def refused(exc):
        _record('AuthorizeService %s %s refused %s' % (device.path, uuid, exc.get_dbus_name()))

    _call_agent('AuthorizeService', (dbus.ObjectPath(device.path), str(uuid)), 'os', granted, refused)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='')
def CancelAgentRequest(_self):
    '''bluetoothd gives up on the pending agent request (Agent1.Cancel).'''
    _call_agent('Cancel', (), '', lambda *a: _record('Cancel sent'),
                lambda exc: _record('Cancel failed %s' % exc.get_dbus_name()))


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ssa{sv}', out_signature='')
def SetDeviceProperties(_self, adapter_device_name, device_address, props):
    '''Change Device1 properties (Trusted, RSSI, Name, ...) and announce them.'''
    _set_device_props(_device(adapter_device_name, device_address),
                      dbus.Dictionary(props, signature='sv'))


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sus', out_signature='u')
def AddDevices(self, adapter_device_name, count, prefix):
    '''A crowd: add count unpaired devices PREFIX:00:00:00, PREFIX:00:00:01, ...
    named "Device 0", "Device 1", ..., one InterfacesAdded each, back to back.
    prefix holds the first three bytes ("C0:FF:EE"). Returns count.'''
    for i in range(int(count)):
        address = '%s:%02X:%02X:%02X' % (prefix, (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff)
        AddDevice(self, adapter_device_name, address, 'Device %d' % i)
    return dbus.UInt32(count)


def _name_owner_changed(name, _old_owner, new_owner):
    # bluetoothd forgets an agent whose owner leaves the bus (a killed
    # bluetoothctl), and with it the default agent.
    if new_owner:
        return
    for path, (sender, _cap) in list(_state['agents'].items()):
        if sender == name:
            del _state['agents'][path]
    if _state['default'] is not None and _state['default'][0] == name:
        _state['default'] = None


def load(mock, parameters):
    bluez5.load(mock, parameters)
    manager = _manager()
    manager.connection.add_signal_receiver(
        _name_owner_changed, signal_name='NameOwnerChanged', dbus_interface='org.freedesktop.DBus',
        bus_name='org.freedesktop.DBus', path='/org/freedesktop/DBus')
    _override(manager, AGENT_MANAGER_IFACE, 'RegisterAgent', _register_agent)
    _override(manager, AGENT_MANAGER_IFACE, 'RequestDefaultAgent', _request_default_agent)
    _override(manager, AGENT_MANAGER_IFACE, 'UnregisterAgent', _unregister_agent)
