# SPDX-License-Identifier: MIT
'''Simulated bluetoothd for kestrune's tests.

Extends python-dbusmock's bluez5 template with what bluetoothd 5.66 does
(src/agent.c, src/device.c) and the stock template leaves out:

- AgentManager1 keeps one agent per bus name, accepts the empty capability
  (bluetoothd maps "" to KeyboardDisplay) and refuses words that are no IO
  capability. Every agent joins the queue of default agents, the first one
  registered is the default, RequestDefaultAgent moves one to the head, and an
  agent whose owner leaves the bus is dropped.
- Device1.Pair asks the caller's own agent, else the default one, whatever
  SetPairingMethod chose (RequestConfirmation unless told otherwise) and pairs
  only when the agent accepts; with no agent at all it pairs "just works".
  The reply to Pair is sent asynchronously, so the simulation keeps serving
  other calls while the agent thinks.
- One request per agent at a time; after the agent timeout (60 s,
  SetAgentTimeout) the request fails, and confirmation, authorization,
  service and PIN display requests get Agent1.Cancel. Device1.CancelPairing
  ends a Pair in progress as bluetoothd does: the agent's open request gets
  Agent1.Cancel and Pair fails with AuthenticationCanceled.
- The Mock interface makes "BlueZ" ask the default agent on its own, as it
  does when a remote device starts a pairing or connects to a service: every
  request kind, DisplayPasskey with its entered count included.
- Connect/Disconnect work on the Connected property itself, and discovery no
  longer flips Discoverable unless the filter really asks for it.
  SetConnectAnnounced(False) makes Connect leave Connected unannounced and
  announce ServicesResolved, as bluetoothd 5.66 now and then does over LE.
- Devices show Class, Appearance and Icon as bluetoothd 5.66 does
  (src/device.c, src/dbus-common.c): Class only when there is one,
  Appearance only for a device without a class, and Icon only where
  class_to_icon or gap_appearance_to_icon names one. SetDeviceClass and
  SetDeviceAppearance change them as an inquiry or an advertisement would;
  PairDevice gives its class only to a device that has neither.
- SetPinEntryWaits(True) makes a Pair with DisplayPinCode wait, once the PIN
  is shown, for the remote side to type it (FinishPairing), as the passkey
  display does.
- SetPowerRefusal makes Adapter1's Powered refuse to become true, as
  bluetoothd does while rfkill blocks the adapter (org.bluez.Error.Blocked
  "Blocked through rfkill") or the kernel fails the change
  (org.bluez.Error.Failed).

Every outcome of a request is recorded exactly (GetAgentReplies), and where
each request went (GetAgentRequests).
'''

from pathlib import Path

import dbus
import dbus.lowlevel

import dbusmock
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

# bluetoothd waits this long for an agent's answer before it gives up
# (SetAgentTimeout shortens it for tests).
AGENT_TIMEOUT_MS = 60000
DEFAULT_PASSKEY = 314159

# Kinds after whose timeout bluetoothd calls Agent1.Cancel; a timed-out PIN
# or passkey request gets none.
CANCELED_ON_TIMEOUT = ('RequestConfirmation', 'RequestAuthorization', 'AuthorizeService', 'DisplayPinCode')
PAIRING_METHODS = ('RequestConfirmation', 'RequestPinCode', 'RequestPasskey', 'RequestAuthorization',
                   'DisplayPinCode', 'DisplayPasskey')

_state = {
    # Registered agents in the order of bluetoothd's default queue: the head
    # is the default agent. One agent per bus name, as bluetoothd keeps them.
    'agents': [],          # dicts: sender, path, capability, busy (the pending request or None)
    'replies': [],         # what the agents answered, in order
    'requests': [],        # which agent each request went to
    'passkey': DEFAULT_PASSKEY,
    'pincode': '0000',
    'timeout_ms': AGENT_TIMEOUT_MS,
    'method': 'RequestConfirmation',
    'waiting_pairs': {},   # device path -> (reply, error) of a Pair waiting for FinishPairing
    # The error Pair ends with when the agent refuses: bluetoothd 5.66's
    # AuthenticationFailed unless a test names another (SetRefusalError).
    'refusal_error': 'org.bluez.Error.AuthenticationFailed',
    'advertisements': [],  # dicts: adapter, sender, path, record
    # The error a Set of Powered to true ends with (SetPowerRefusal), or ''.
    'power_refusal': '',
    # Whether Device1.Connect announces Connected (SetConnectAnnounced).
    'connect_announced': True,
    # Whether a DisplayPinCode pairing waits for FinishPairing (SetPinEntryWaits).
    'pin_entry_waits': False,
}

POWER_REFUSALS = {
    'org.bluez.Error.Blocked': 'Blocked through rfkill',
    'org.bluez.Error.Failed': 'Failed',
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


def _agent_of(sender):
    for agent in _state['agents']:
        if agent['sender'] == sender:
            return agent
    return None


def _default_agent():
    return _state['agents'][0] if _state['agents'] else None


def _error_name(exc):
    return exc.get_dbus_name() if hasattr(exc, 'get_dbus_name') else str(exc)


def _ask(agent, kind, device_path, args, signature, detail, on_done):
    """Sends one request to one agent, as bluetoothd's agent.c does: never a
    second to a busy agent, the agent's timeout, then Cancel for the kinds
    bluetoothd cancels. on_done(ok, value_or_error_name) runs once; every
    outcome is recorded as "KIND PATH [DETAIL] OUTCOME"; an answer after the
    request has ended is recorded with "late" and changes nothing."""
    from gi.repository import GLib
    head = ' '.join([kind, device_path] + ([detail] if detail else []))
    if agent is None:
        _record(head + ' no agent')
        on_done(False, 'org.bluez.Error.AuthenticationFailed')
        return
    if agent['busy'] is not None:
        _record(head + ' busy')
        on_done(False, 'org.bluez.Error.AuthenticationFailed')
        return
    request = {'kind': kind, 'head': head, 'device': device_path, 'done': False, 'on_done': on_done, 'timer': 0}
    agent['busy'] = request
    _state['requests'].append('%s -> %s %s' % (head, agent['sender'], agent['path']))

    def finish(outcome, ok, value):
        if request['done']:
            _record(head + ' late ' + outcome)
            return
        request['done'] = True
        if request['timer']:
            GLib.source_remove(request['timer'])
            request['timer'] = 0
        if agent['busy'] is request:
            agent['busy'] = None
        _record(head + ' ' + outcome)
        on_done(ok, value)

    def replied(*values):
        if kind == 'RequestPinCode':
            finish('replied %s' % values[0], True, str(values[0]))
        elif kind == 'RequestPasskey':
            finish('replied %d' % int(values[0]), True, int(values[0]))
        elif kind == 'AuthorizeService':
            finish('granted', True, None)
        else:
            finish('accepted', True, None)

    def refused(exc):
        finish('refused ' + _error_name(exc), False, _error_name(exc))

    def timed_out():
        request['timer'] = 0
        finish('timeout', False, 'org.bluez.Error.AuthenticationTimeout')
        if kind in CANCELED_ON_TIMEOUT:
            _send_cancel(agent)
        return False

    request['finish'] = finish
    request['timer'] = GLib.timeout_add(_state['timeout_ms'], timed_out)
    conn = _manager().connection
    # The D-Bus call outlives the agent timeout, so the timeout is ours.
    conn.call_async(agent['sender'], agent['path'], AGENT_IFACE, kind, signature, args,
                    replied, refused, timeout=_state['timeout_ms'] / 1000.0 + 30)


def _send_cancel(agent):
    conn = _manager().connection
    conn.call_async(agent['sender'], agent['path'], AGENT_IFACE, 'Cancel', '', (),
                    lambda *a: None, lambda exc: None)
    _record('Cancel sent')


def _request(kind, device, agent, on_done, passkey=None, pincode=None, uuid=None):
    path = dbus.ObjectPath(device.path)
    if kind == 'RequestConfirmation':
        _ask(agent, kind, device.path, (path, dbus.UInt32(passkey)), 'ou', '%06d' % passkey, on_done)
    elif kind == 'RequestPinCode':
        _ask(agent, kind, device.path, (path,), 'o', '', on_done)
    elif kind == 'RequestPasskey':
        _ask(agent, kind, device.path, (path,), 'o', '', on_done)
    elif kind == 'RequestAuthorization':
        _ask(agent, kind, device.path, (path,), 'o', '', on_done)
    elif kind == 'AuthorizeService':
        _ask(agent, kind, device.path, (path, str(uuid)), 'os', str(uuid), on_done)
    elif kind == 'DisplayPinCode':
        _ask(agent, kind, device.path, (path, str(pincode)), 'os', str(pincode), on_done)
    else:
        raise dbus.exceptions.DBusException('Unknown request kind %s' % kind,
                                            name=BLUEZ_MOCK_IFACE + '.InvalidArguments')


def _display_passkey(agent, device, passkey, entered):
    """DisplayPasskey is no request: bluetoothd sends it without waiting for a
    reply, again for every key the remote side reports, and it leaves the
    agent free for other requests."""
    if agent is None:
        _record('DisplayPasskey %s %06d no agent' % (device.path, passkey))
        return
    msg = dbus.lowlevel.MethodCallMessage(agent['sender'], agent['path'], AGENT_IFACE, 'DisplayPasskey')
    msg.append(dbus.ObjectPath(device.path), dbus.UInt32(passkey), dbus.UInt16(entered), signature='ouq')
    msg.set_no_reply(True)
    _manager().connection.send_message(msg)
    _state['requests'].append('DisplayPasskey %s %06d %d -> %s %s' % (device.path, passkey, entered,
                                                                      agent['sender'], agent['path']))


def _set_device_props(device, props):
    for key, value in props.items():
        device.props[DEVICE_IFACE][key] = value
    device.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                      [DEVICE_IFACE, props, []])


def _mark_paired(device):
    address = str(device.props[DEVICE_IFACE]['Address'])
    adapter_name = Path(str(device.props[DEVICE_IFACE]['Adapter'])).name
    PairDevice(None, adapter_name, address, 0)


# --- AgentManager1 -----------------------------------------------------------

CAPABILITIES = ('', 'DisplayOnly', 'DisplayYesNo', 'KeyboardOnly', 'NoInputNoOutput', 'KeyboardDisplay')


def _drop_agent(agent, why):
    _state['agents'].remove(agent)
    request = agent['busy']
    if request is not None and not request['done']:
        request['finish'](why, False, 'org.bluez.Error.AuthenticationFailed')


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='os', out_signature='',
                     sender_keyword='sender')
def _register_agent(_manager_obj, agent_path, capability, sender=None):
    # bluetoothd keeps one agent per bus name and maps "" to KeyboardDisplay;
    # any other word is no IO capability.
    if capability not in CAPABILITIES:
        _record('RegisterAgent %s %s refused org.bluez.Error.InvalidArguments' % (agent_path, capability))
        raise dbus.exceptions.DBusException('Invalid arguments', name='org.bluez.Error.InvalidArguments')
    if _agent_of(str(sender)) is not None:
        _record('RegisterAgent %s %s refused org.bluez.Error.AlreadyExists' % (agent_path, capability))
        raise dbus.exceptions.DBusException('Already Exists', name='org.bluez.Error.AlreadyExists')
    # Every agent joins the queue of default agents; the first is the default.
    _state['agents'].append({'sender': str(sender), 'path': str(agent_path),
                             'capability': str(capability) or 'KeyboardDisplay', 'busy': None})
    _record('RegisterAgent %s %s' % (agent_path, str(capability) or 'KeyboardDisplay'))


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='o', out_signature='',
                     sender_keyword='sender')
def _request_default_agent(_manager_obj, agent_path, sender=None):
    agent = _agent_of(str(sender))
    if agent is None or agent['path'] != str(agent_path):
        raise dbus.exceptions.DBusException('Does Not Exist', name='org.bluez.Error.DoesNotExist')
    _state['agents'].remove(agent)
    _state['agents'].insert(0, agent)
    _record('RequestDefaultAgent %s' % agent_path)


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='o', out_signature='',
                     sender_keyword='sender')
def _unregister_agent(_manager_obj, agent_path, sender=None):
    agent = _agent_of(str(sender))
    if agent is None or agent['path'] != str(agent_path):
        raise dbus.exceptions.DBusException('Does Not Exist', name='org.bluez.Error.DoesNotExist')
    _drop_agent(agent, 'agent unregistered')
    _record('UnregisterAgent %s' % agent_path)


# --- Device1 -----------------------------------------------------------------

def _pairing_failed(error, name):
    # bluetoothd 5.66 answers the kernel's question negatively whatever the
    # agent refused with; the kernel then ends the pairing as an
    # authentication failure, and so does Pair: a Rejected from the agent
    # ends it in AuthenticationFailed, never AuthenticationRejected.
    if name == 'org.bluez.Error.Canceled':
        error(dbus.exceptions.DBusException('Authentication Canceled', name='org.bluez.Error.AuthenticationCanceled'))
    elif name == 'org.bluez.Error.Rejected':
        refusal = _state['refusal_error']
        words = {'org.bluez.Error.AuthenticationRejected': 'Authentication Rejected',
                 'org.bluez.Error.AuthenticationFailed': 'Authentication Failed',
                 'org.bluez.Error.AuthenticationCanceled': 'Authentication Canceled'}
        error(dbus.exceptions.DBusException(words.get(refusal, refusal), name=refusal))
    elif name == 'org.bluez.Error.AuthenticationTimeout':
        error(dbus.exceptions.DBusException('Authentication Timeout', name='org.bluez.Error.AuthenticationTimeout'))
    else:
        error(dbus.exceptions.DBusException('Authentication Failed', name='org.bluez.Error.AuthenticationFailed'))


@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='',
                     sender_keyword='sender', async_callbacks=('reply', 'error'))
def _pair(device, sender=None, reply=None, error=None):
    if device.props[DEVICE_IFACE]['Paired']:
        error(dbus.exceptions.DBusException('Already Exists', name='org.bluez.Error.AlreadyExists'))
        return
    if device.path in _state['waiting_pairs']:
        error(dbus.exceptions.DBusException('In Progress', name='org.bluez.Error.InProgress'))
        return
    # The caller's own agent, else the head of the default queue; with none
    # at all bluetoothd pairs as NoInputNoOutput: "just works", nobody asked.
    agent = _agent_of(str(sender)) or _default_agent()
    if agent is None:
        _record('Pair %s just works' % device.path)
        _mark_paired(device)
        reply()
        return
    method = _state['method']
    _state['waiting_pairs'][device.path] = (reply, error)

    def done(ok, value):
        if method == 'RequestPinCode' and ok and not 1 <= len(value) <= 16:
            ok, value = False, 'org.bluez.Error.AuthenticationFailed'
        if method == 'RequestPasskey' and ok and not 0 <= value <= 999999:
            ok, value = False, 'org.bluez.Error.AuthenticationFailed'
        if method == 'DisplayPinCode' and ok and _state['pin_entry_waits']:
            # The remote side types the PIN; FinishPairing says how that ends.
            return
        _end_pairing(device, ok, value)

    if method == 'DisplayPasskey':
        # The remote side types the passkey; FinishPairing says how that ends.
        _display_passkey(agent, device, _state['passkey'], 0)
        return
    _request(method, device, agent, done, passkey=_state['passkey'], pincode=_state['pincode'])


def _end_pairing(device, ok, value=None):
    waiting = _state['waiting_pairs'].pop(device.path, None)
    if waiting is None:
        return
    reply, error = waiting
    if ok:
        _mark_paired(device)
        reply()
    else:
        _pairing_failed(error, value)


@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='')
def _cancel_pairing(device):
    """As bluetoothd 5.66's cancel_pairing (src/device.c): without a bonding
    in progress DoesNotExist; else the agent's open request for it is
    canceled (Agent1.Cancel) and Pair ends with AuthenticationCanceled."""
    if device.path not in _state['waiting_pairs']:
        _record('CancelPairing %s nothing to cancel' % device.path)
        raise dbus.exceptions.DBusException('Does Not Exist', name='org.bluez.Error.DoesNotExist')
    _record('CancelPairing %s' % device.path)
    for agent in _state['agents']:
        request = agent['busy']
        if request is not None and not request['done'] and request['device'] == device.path:
            request['finish']('canceled', False, 'org.bluez.Error.Canceled')
            _send_cancel(agent)
    _end_pairing(device, False, 'org.bluez.Error.Canceled')


@dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='')
def _connect(device):
    if device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Already Connected', name='org.bluez.Error.AlreadyConnected')
    if _state['connect_announced']:
        _set_device_props(device, {'Connected': dbus.Boolean(True, variant_level=1)})
        return
    # bluetoothd 5.66 over LE, when its ATT channel is up before it handles
    # the kernel's connection event: Connected reads true, but only
    # ServicesResolved is announced.
    device.props[DEVICE_IFACE]['Connected'] = dbus.Boolean(True, variant_level=1)
    _set_device_props(device, {'ServicesResolved': dbus.Boolean(True, variant_level=1)})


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


# --- LEAdvertisingManager1 -----------------------------------------------------
# As bluetoothd's advertising.c: RegisterAdvertisement reads the
# advertisement's properties from its owner (GetAll on
# org.bluez.LEAdvertisement1) before it answers; a path registered twice is
# AlreadyExists, an unknown one DoesNotExist.

LEADV_MANAGER_IFACE = 'org.bluez.LEAdvertisingManager1'
LEADV_IFACE = 'org.bluez.LEAdvertisement1'


def _advertisement(sender, path):
    for ad in _state['advertisements']:
        if ad['sender'] == sender and ad['path'] == path:
            return ad
    return None


def _describe(props):
    def text(v):
        if isinstance(v, (list, dbus.Array)):
            return ','.join(str(x) for x in v)
        if isinstance(v, (bool, dbus.Boolean)):
            return 'true' if v else 'false'
        return str(v)
    return ' '.join('%s=%s' % (k, text(props[k])) for k in sorted(props))


@dbus.service.method(LEADV_MANAGER_IFACE, in_signature='oa{sv}', out_signature='',
                     sender_keyword='sender', async_callbacks=('reply', 'error'))
def _register_advertisement(adapter, path, _options, sender=None, reply=None, error=None):
    sender, path = str(sender), str(path)
    if _advertisement(sender, path) is not None:
        error(dbus.exceptions.DBusException('Already Exists', name='org.bluez.Error.AlreadyExists'))
        return

    def got(props):
        record = '%s %s %s' % (adapter.path, path, _describe(props))
        _state['advertisements'].append({'adapter': adapter.path, 'sender': sender, 'path': path,
                                         'record': record})
        _record('RegisterAdvertisement ' + record)
        reply()

    def failed(_exc):
        error(dbus.exceptions.DBusException('Failed to parse advertisement.', name='org.bluez.Error.Failed'))

    adapter.connection.call_async(sender, path, dbus.PROPERTIES_IFACE, 'GetAll', 's', (LEADV_IFACE,),
                                  got, failed)


@dbus.service.method(LEADV_MANAGER_IFACE, in_signature='o', out_signature='', sender_keyword='sender')
def _unregister_advertisement(adapter, path, sender=None):
    ad = _advertisement(str(sender), str(path))
    if ad is None:
        raise dbus.exceptions.DBusException('Does Not Exist', name='org.bluez.Error.DoesNotExist')
    _state['advertisements'].remove(ad)
    _record('UnregisterAdvertisement %s %s' % (adapter.path, path))


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='as')
def GetAdvertisements(_self):
    """The registered advertisements: "ADAPTER PATH NAME=VALUE ..." each."""
    return dbus.Array([ad['record'] for ad in _state['advertisements']], signature='s')


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='')
def ReleaseAdvertisements(_self):
    """bluetoothd stops every advertisement: LEAdvertisement1.Release to
    each owner, and forgets them."""
    conn = _manager().connection
    for ad in list(_state['advertisements']):
        _state['advertisements'].remove(ad)
        conn.call_async(ad['sender'], ad['path'], LEADV_IFACE, 'Release', '', (),
                        lambda *a: None, lambda exc: None)
        _record('Release advertisement %s' % ad['path'])


_plain_set = mockobject.DBusMockObject.Set


@dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ssv', out_signature='')
def _set(self, interface_name, property_name, value, *args, **kwargs):
    refusal = _state['power_refusal']
    if refusal and interface_name == ADAPTER_IFACE and property_name == 'Powered' and bool(value):
        self.log('Set %s %s.%s refused: %s' % (self.path, interface_name, property_name, refusal))
        raise dbus.exceptions.DBusException(POWER_REFUSALS[refusal], name=refusal)
    _plain_set(self, interface_name, property_name, value, *args, **kwargs)
    # An adapter switched off ends its discovery, as bluetoothd's does.
    if (interface_name == ADAPTER_IFACE and property_name == 'Powered' and not bool(value)
            and self.props[ADAPTER_IFACE].get('Discovering')):
        _discovery(self, False)


# dbus-python finds a method in the class, so the refusal is the class's.
mockobject.DBusMockObject.Set = _set


# --- Mock interface additions ------------------------------------------------

@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ss', out_signature='s')
def AddAdapter(self, device_name, system_name):
    path = bluez5.AddAdapter(self, device_name, system_name)
    adapter = mockobject.objects[path]
    _override(adapter, ADAPTER_IFACE, 'StartDiscovery', _start_discovery)
    _override(adapter, ADAPTER_IFACE, 'StopDiscovery', _stop_discovery)
    manager = {
        'ActiveInstances': dbus.Byte(0), 'SupportedInstances': dbus.Byte(5),
        'SupportedIncludes': dbus.Array(['tx-power', 'appearance', 'local-name'], signature='s')}
    adapter.AddProperties(LEADV_MANAGER_IFACE, manager)
    # As bluetoothd does, the manager is announced: a client that follows
    # the object manager knows the adapter can advertise.
    mockobject.objects['/'].EmitSignal(dbusmock.OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                                        [dbus.ObjectPath(path), {LEADV_MANAGER_IFACE: manager}])
    adapter.methods.setdefault(LEADV_MANAGER_IFACE, {})
    adapter.methods[LEADV_MANAGER_IFACE]['RegisterAdvertisement'] = ('oa{sv}', '', '', _register_advertisement)
    adapter.methods[LEADV_MANAGER_IFACE]['UnregisterAdvertisement'] = ('o', '', '', _unregister_advertisement)
    return path


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sss', out_signature='s')
def AddDevice(self, adapter_device_name, device_address, alias):
    path = _add_device_as_bluetoothd(self, adapter_device_name, device_address, alias)
    device = mockobject.objects[path]
    _override(device, DEVICE_IFACE, 'Pair', _pair)
    _override(device, DEVICE_IFACE, 'CancelPairing', _cancel_pairing)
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
    return '' if default is None else default['path']


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='as')
def GetAgents(_self):
    """The registered agents, default first: "SENDER PATH CAPABILITY"."""
    return dbus.Array(['%s %s %s' % (a['sender'], a['path'], a['capability']) for a in _state['agents']],
                      signature='s')


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='as')
def GetAgentRequests(_self):
    """Every request sent, with the agent it went to: "KIND PATH [DETAIL] -> SENDER AGENTPATH"."""
    return dbus.Array(_state['requests'], signature='s')


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='u', out_signature='')
def SetAgentTimeout(_self, milliseconds):
    """How long the simulated bluetoothd waits for an agent's answer."""
    _state['timeout_ms'] = int(milliseconds)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='s', out_signature='')
def SetPairingMethod(_self, method):
    """What the next Device1.Pair asks its agent: RequestConfirmation (the
    default), RequestPinCode, RequestPasskey, RequestAuthorization,
    DisplayPinCode or DisplayPasskey."""
    if method not in PAIRING_METHODS:
        raise dbus.exceptions.DBusException('Unknown pairing method %s' % method,
                                            name=BLUEZ_MOCK_IFACE + '.InvalidArguments')
    _state['method'] = str(method)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='s', out_signature='')
def SetRefusalError(_self, name):
    '''The error a Pair ends with once its agent has refused
    (org.bluez.Error.AuthenticationRejected unless told otherwise).'''
    _state['refusal_error'] = str(name)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='s', out_signature='')
def SetPowerRefusal(_self, name):
    '''From now on a Set of an adapter's Powered to true fails with this error
    and changes nothing: org.bluez.Error.Blocked (rfkill) or
    org.bluez.Error.Failed; '' lets it through again.'''
    if name and name not in POWER_REFUSALS:
        raise dbus.exceptions.DBusException('Unknown refusal %s' % name,
                                            name=BLUEZ_MOCK_IFACE + '.InvalidArguments')
    _state['power_refusal'] = str(name)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='b', out_signature='')
def SetConnectAnnounced(_self, announced):
    '''False: from now on Device1.Connect brings the link up as bluetoothd
    5.66 now and then does over LE, Connected true when read but never
    announced, ServicesResolved announced instead.'''
    _state['connect_announced'] = bool(announced)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='s', out_signature='')
def SetPairingPinCode(_self, pincode):
    """The PIN that a Pair with DisplayPinCode shows."""
    _state['pincode'] = str(pincode)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ssb', out_signature='')
def FinishPairing(_self, adapter_device_name, device_address, success):
    """The remote side ends a pairing that waits on it (DisplayPasskey)."""
    _end_pairing(_device(adapter_device_name, device_address), bool(success), 'org.bluez.Error.AuthenticationFailed')


def _remote_request(kind, adapter_device_name, device_address, **kwargs):
    """A request the remote side starts: it goes to the default agent."""
    device = _device(adapter_device_name, device_address)

    def done(ok, _value):
        if ok and kind in ('RequestConfirmation', 'RequestPinCode', 'RequestPasskey', 'RequestAuthorization'):
            _mark_paired(device)
    _request(kind, device, _default_agent(), done, **kwargs)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ss', out_signature='')
def AskConfirmation(_self, adapter_device_name, device_address):
    """A remote device starts a pairing: the default agent is asked to
    confirm the passkey; the device is paired if it accepts."""
    _remote_request('RequestConfirmation', adapter_device_name, device_address, passkey=_state['passkey'])


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ss', out_signature='')
def AskAuthorization(_self, adapter_device_name, device_address):
    _remote_request('RequestAuthorization', adapter_device_name, device_address)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ss', out_signature='')
def AskPinCode(_self, adapter_device_name, device_address):
    _remote_request('RequestPinCode', adapter_device_name, device_address)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ss', out_signature='')
def AskPasskey(_self, adapter_device_name, device_address):
    _remote_request('RequestPasskey', adapter_device_name, device_address)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sss', out_signature='')
def AskDisplayPinCode(_self, adapter_device_name, device_address, pincode):
    _remote_request('DisplayPinCode', adapter_device_name, device_address, pincode=pincode)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sss', out_signature='')
def AskAuthorizeService(_self, adapter_device_name, device_address, uuid):
    """A remote device connects to a local service: the default agent is asked."""
    _remote_request('AuthorizeService', adapter_device_name, device_address, uuid=uuid)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ssuq', out_signature='')
def DisplayPasskey(_self, adapter_device_name, device_address, passkey, entered):
    """The passkey for the remote side to type, with the number of digits it
    has typed so far; to the default agent."""
    _display_passkey(_default_agent(), _device(adapter_device_name, device_address), int(passkey), int(entered))


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='')
def CancelAgentRequest(_self):
    """The remote side gives up: bluetoothd ends the pending request of each
    busy agent and calls its Agent1.Cancel."""
    for agent in list(_state['agents']):
        request = agent['busy']
        if request is not None and not request['done']:
            request['finish']('canceled', False, 'org.bluez.Error.Canceled')
            _send_cancel(agent)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='')
def ReleaseAgents(_self):
    """bluetoothd shutting down: every agent gets Agent1.Release and is
    forgotten."""
    conn = _manager().connection
    for agent in list(_state['agents']):
        _drop_agent(agent, 'released')
        conn.call_async(agent['sender'], agent['path'], AGENT_IFACE, 'Release', '', (),
                        lambda *a: None, lambda exc: None)
        _record('Release %s' % agent['path'])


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


# --- What kind of device: Class, Appearance, Icon -------------------------------
# bluetoothd 5.66's class_to_icon and gap_appearance_to_icon (src/dbus-common.c)
# and the rules of src/device.c: Class exists while it is not 0, Appearance
# only for a device without a class and while it is not 0, Icon while one of
# the two names one.

def _class_to_icon(cls):
    major, minor = (cls & 0x1f00) >> 8, (cls & 0xfc) >> 2
    if major == 0x01:
        return 'computer'
    if major == 0x02:
        return {0x01: 'phone', 0x02: 'phone', 0x03: 'phone', 0x05: 'phone', 0x04: 'modem'}.get(minor)
    if major == 0x03:
        return 'network-wireless'
    if major == 0x04:
        if minor in (0x01, 0x02):
            return 'audio-headset'
        if minor == 0x06:
            return 'audio-headphones'
        if minor in (0x0b, 0x0c, 0x0d):
            return 'camera-video'
        return 'audio-card'
    if major == 0x05:
        kind, sub = (cls & 0xc0) >> 6, (cls & 0x1e) >> 2
        if kind == 0x00:
            return 'input-gaming' if sub in (0x01, 0x02) else None
        if kind == 0x01:
            return 'input-keyboard'
        if kind == 0x02:
            return 'input-tablet' if sub == 0x05 else 'input-mouse'
        return None
    if major == 0x06:
        if cls & 0x80:
            return 'printer'
        if cls & 0x20:
            return 'camera-photo'
    return None


def _appearance_to_icon(appearance):
    category, sub = (appearance & 0xffc0) >> 6, appearance & 0x3f
    named = {0x00: 'unknown', 0x01: 'phone', 0x02: 'computer', 0x05: 'video-display',
             0x0a: 'multimedia-player', 0x0b: 'scanner'}
    if category in named:
        return named[category]
    if category == 0x0f:
        return {0x01: 'input-keyboard', 0x02: 'input-mouse', 0x03: 'input-gaming', 0x04: 'input-gaming',
                0x05: 'input-tablet', 0x08: 'scanner'}.get(sub)
    return None


def _kind_properties(cls, appearance):
    """The Class, Appearance and Icon bluetoothd shows for these values."""
    props = {}
    if cls:
        props['Class'] = dbus.UInt32(cls, variant_level=1)
        icon = _class_to_icon(cls)
    else:
        if appearance:
            props['Appearance'] = dbus.UInt16(appearance, variant_level=1)
        icon = _appearance_to_icon(appearance) if appearance else None
    if icon:
        props['Icon'] = dbus.String(icon, variant_level=1)
    return props


def _change_kind(device, cls, appearance, names):
    """Class and appearance take these values; the properties among names
    are announced as bluetoothd does: with their value where they exist,
    invalidated where they no longer do."""
    current = device.props[DEVICE_IFACE]
    for key in ('Class', 'Appearance', 'Icon'):
        current.pop(key, None)
    now = _kind_properties(cls, appearance)
    current.update(now)
    device.kind = (cls, appearance)
    changed = {k: now[k] for k in names if k in now}
    gone = [k for k in names if k not in now]
    device.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                      [DEVICE_IFACE, dbus.Dictionary(changed, signature='sv'), dbus.Array(gone, signature='s')])


def _add_device_as_bluetoothd(self, adapter_device_name, device_address, alias):
    """bluez5.AddDevice's device as bluetoothd makes it: no Class,
    Appearance or Icon until the device gives them."""
    device_name = 'dev_' + device_address.replace(':', '_').upper()
    adapter_path = '/org/bluez/' + adapter_device_name
    path = adapter_path + '/' + device_name
    if adapter_path not in mockobject.objects:
        raise dbus.exceptions.DBusException('Adapter %s does not exist.' % adapter_device_name,
                                            name=BLUEZ_MOCK_IFACE + '.NoSuchAdapter')
    properties = {
        'Address': dbus.String(device_address, variant_level=1),
        'AddressType': dbus.String('public', variant_level=1),
        'Name': dbus.String(alias, variant_level=1),
        'UUIDs': dbus.Array([], signature='s', variant_level=1),
        'Paired': dbus.Boolean(False, variant_level=1),
        'Connected': dbus.Boolean(False, variant_level=1),
        'Trusted': dbus.Boolean(False, variant_level=1),
        'Blocked': dbus.Boolean(False, variant_level=1),
        'WakeAllowed': dbus.Boolean(False, variant_level=1),
        'Alias': dbus.String(alias, variant_level=1),
        'Adapter': dbus.ObjectPath(adapter_path, variant_level=1),
        'LegacyPairing': dbus.Boolean(False, variant_level=1),
        'Modalias': dbus.String('', variant_level=1),
        'RSSI': dbus.Int16(-79, variant_level=1),
        'TxPower': dbus.Int16(0, variant_level=1),
        'ManufacturerData': dbus.Array([], signature='a{qv}', variant_level=1),
        'ServiceData': dbus.Array([], signature='a{sv}', variant_level=1),
        'ServicesResolved': dbus.Boolean(False, variant_level=1),
        'AdvertisingFlags': dbus.Array([], signature='ay', variant_level=1),
        'AdvertisingData': dbus.Array([], signature='a{yv}', variant_level=1),
    }
    self.AddObject(path, DEVICE_IFACE, properties,
                   [('CancelPairing', '', '', ''), ('Connect', '', '', ''), ('ConnectProfile', 's', '', ''),
                    ('Disconnect', '', '', ''), ('DisconnectProfile', 's', '', ''), ('Pair', '', '', '')])
    device = mockobject.objects[path]
    device.paired = False
    device.connected = False
    device.kind = (0, 0)
    mockobject.objects['/'].EmitSignal(bluez5.OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                                       [dbus.ObjectPath(path), {DEVICE_IFACE: device.props[DEVICE_IFACE]}])
    return path


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ssu', out_signature='')
def SetDeviceClass(_self, adapter_device_name, device_address, cls):
    """The device's class of device becomes cls (an inquiry result, an
    EIR), as device_set_class: Class and Icon announced."""
    device = _device(adapter_device_name, device_address)
    if device.kind[0] == int(cls):
        return
    _change_kind(device, int(cls), device.kind[1], ('Class', 'Icon'))


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ssq', out_signature='')
def SetDeviceAppearance(_self, adapter_device_name, device_address, appearance):
    """The device's GAP appearance becomes this (an advertisement), as
    device_set_appearance: Appearance announced, and Icon where the new
    appearance names one."""
    device = _device(adapter_device_name, device_address)
    if device.kind[1] == int(appearance):
        return
    names = ('Appearance', 'Icon') if _appearance_to_icon(int(appearance)) else ('Appearance',)
    _change_kind(device, device.kind[0], int(appearance), names)


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ssi', out_signature='')
def PairDevice(_self, adapter_device_name, device_address, class_=0):
    """Marks the device paired, as the stock template's PairDevice. A device
    of which bluetoothd knows neither class nor appearance takes class_ (not
    0) as its class, Class and Icon announced, as a BR/EDR connection tells
    bluetoothd the remote's class; one it knows keeps what it has (the stock
    template announced a phone's class and icon for every device, and kept
    neither)."""
    device = _device(adapter_device_name, device_address)
    if int(class_) and device.kind == (0, 0):
        _change_kind(device, int(class_), 0, ('Class', 'Icon'))
    device.paired = True
    uuids = dbus.Array(['00001105-0000-1000-8000-00805f9b34fb', '0000110a-0000-1000-8000-00805f9b34fb',
                        '0000110c-0000-1000-8000-00805f9b34fb', '00001112-0000-1000-8000-00805f9b34fb',
                        '00001115-0000-1000-8000-00805f9b34fb', '00001116-0000-1000-8000-00805f9b34fb',
                        '0000111f-0000-1000-8000-00805f9b34fb', '0000112f-0000-1000-8000-00805f9b34fb',
                        '00001200-0000-1000-8000-00805f9b34fb'], signature='s', variant_level=1)
    _set_device_props(device, {'UUIDs': uuids,
                               'Paired': dbus.Boolean(True, variant_level=1),
                               'LegacyPairing': dbus.Boolean(True, variant_level=1),
                               'Blocked': dbus.Boolean(False, variant_level=1)})


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='b', out_signature='')
def SetPinEntryWaits(_self, waits):
    """True: from now on a Pair with DisplayPinCode, once the agent has shown
    the PIN, waits for the remote side to type it; FinishPairing says how
    that ends, CancelPairing stops it."""
    _state['pin_entry_waits'] = bool(waits)


def _name_owner_changed(name, _old_owner, new_owner):
    # bluetoothd forgets an agent whose owner leaves the bus (a killed
    # program), and with it the default agent.
    if new_owner:
        return
    agent = _agent_of(str(name))
    if agent is not None:
        _drop_agent(agent, 'agent gone')


def load(mock, parameters):
    bluez5.load(mock, parameters)
    manager = _manager()
    manager.connection.add_signal_receiver(
        _name_owner_changed, signal_name='NameOwnerChanged', dbus_interface='org.freedesktop.DBus',
        bus_name='org.freedesktop.DBus', path='/org/freedesktop/DBus')
    _override(manager, AGENT_MANAGER_IFACE, 'RegisterAgent', _register_agent)
    _override(manager, AGENT_MANAGER_IFACE, 'RequestDefaultAgent', _request_default_agent)
    _override(manager, AGENT_MANAGER_IFACE, 'UnregisterAgent', _unregister_agent)
