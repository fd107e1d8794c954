<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BtDeviceText</name>
    <message>
        <source>(no name)</source>
        <translation>（无名称）</translation>
    </message>
</context>
<context>
    <name>BtEntryDelegate</name>
    <message>
        <source>connected</source>
        <translation>已连接</translation>
    </message>
</context>
<context>
    <name>BtQuestionTexts</name>
    <message>
        <source>file sending (Object Push)</source>
        <translation>文件发送（对象推送）</translation>
    </message>
    <message>
        <source>file transfer</source>
        <translation>文件传输</translation>
    </message>
    <message>
        <source>headset</source>
        <translation>耳机</translation>
    </message>
    <message>
        <source>audio source</source>
        <translation>音频源</translation>
    </message>
    <message>
        <source>audio sink</source>
        <translation>音频接收器</translation>
    </message>
    <message>
        <source>remote control target</source>
        <translation>遥控本机的媒体播放</translation>
    </message>
    <message>
        <source>audio streaming (A2DP)</source>
        <translation>音频流（A2DP）</translation>
    </message>
    <message>
        <source>remote control</source>
        <translation>遥控器</translation>
    </message>
    <message>
        <source>headset gateway</source>
        <translation>耳机通话音频</translation>
    </message>
    <message>
        <source>network access (PANU)</source>
        <translation>网络访问（PANU）</translation>
    </message>
    <message>
        <source>network access (NAP)</source>
        <translation>网络访问（NAP）</translation>
    </message>
    <message>
        <source>hands-free</source>
        <translation>免提</translation>
    </message>
    <message>
        <source>hands-free gateway</source>
        <translation>免提通话音频</translation>
    </message>
    <message>
        <source>keyboard, mouse or other input device (HID)</source>
        <translation>键盘、鼠标或其他输入设备（HID）</translation>
    </message>
    <message>
        <source>phone book access</source>
        <translation>电话簿访问</translation>
    </message>
    <message>
        <source>message access</source>
        <translation>短信访问</translation>
    </message>
    <message>
        <source>an unknown service</source>
        <translation>未知服务</translation>
    </message>
    <message>
        <source>Pair with this device?</source>
        <translation>要与此设备配对吗？</translation>
    </message>
    <message>
        <source>Answer Yes only if the device shows the same number.</source>
        <translation>只有设备上显示相同的数字时，才选择“是”。</translation>
    </message>
    <message>
        <source>It shows no number. Answer Yes only if you started this pairing.</source>
        <translation>该设备不显示数字。仅当这次配对是您发起的，才选择“是”。</translation>
    </message>
    <message>
        <source>Allow this device to use a service?</source>
        <translation>允许此设备使用服务吗？</translation>
    </message>
    <message>
        <source>Enter the device&apos;s PIN code</source>
        <translation>请输入设备的 PIN 码</translation>
    </message>
    <message>
        <source>1 to 16 digits, as its manual or screen says.</source>
        <translation>1 到 16 位数字，请查看设备说明书或设备屏幕。</translation>
    </message>
    <message>
        <source>Enter the passkey the device shows</source>
        <translation>请输入设备上显示的配对码</translation>
    </message>
    <message>
        <source>A number from 0 to 999999.</source>
        <translation>0 到 999999 之间的数字。</translation>
    </message>
    <message>
        <source>Type this PIN code on the device:</source>
        <translation>请在设备上输入此 PIN 码：</translation>
    </message>
    <message>
        <source>Type this passkey on the device:</source>
        <translation>请在设备上输入此配对码：</translation>
    </message>
    <message>
        <source>Pairing is unavailable right now.</source>
        <translation>暂时无法配对。</translation>
    </message>
    <message>
        <source>Bluetooth cannot ask you about a pairing yet. Try again in a moment.</source>
        <translation>蓝牙暂时还无法向您确认配对。请稍后再试。</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Erase</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>serial port</source>
        <translation>串口</translation>
    </message>
    <message>
        <source>network access (LAN)</source>
        <translation>网络访问（LAN）</translation>
    </message>
    <message>
        <source>dial-up networking</source>
        <translation>拨号上网</translation>
    </message>
    <message>
        <source>contacts and calendar sync</source>
        <translation>联系人与日历同步</translation>
    </message>
    <message>
        <source>cordless telephone</source>
        <translation>无绳电话</translation>
    </message>
    <message>
        <source>intercom</source>
        <translation>对讲</translation>
    </message>
    <message>
        <source>fax</source>
        <translation>传真</translation>
    </message>
    <message>
        <source>network access (GN)</source>
        <translation>网络访问（GN）</translation>
    </message>
    <message>
        <source>printing</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>pictures (imaging)</source>
        <translation>图片（成像）</translation>
    </message>
    <message>
        <source>SIM card access</source>
        <translation>SIM 卡访问</translation>
    </message>
    <message>
        <source>location (GNSS)</source>
        <translation>位置（GNSS）</translation>
    </message>
    <message>
        <source>device information</source>
        <translation>设备信息</translation>
    </message>
    <message>
        <source>video</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>health device</source>
        <translation>健康设备</translation>
    </message>
    <message>
        <source>heart rate</source>
        <translation>心率</translation>
    </message>
    <message>
        <source>battery level</source>
        <translation>电池电量</translation>
    </message>
    <message>
        <source>keyboard, mouse or other input device (HID over Bluetooth LE)</source>
        <translation>键盘、鼠标或其他输入设备（低功耗蓝牙 HID）</translation>
    </message>
    <message>
        <source>scan parameters</source>
        <translation>扫描参数</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名称：</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>地址：</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>You started this pairing on this screen.</source>
        <translation>此配对是您在本屏幕上发起的。</translation>
    </message>
    <message>
        <source>The device started this pairing itself. Nobody chose it on this screen.</source>
        <translation>此配对由该设备自行发起，并非在本屏幕上选择的。</translation>
    </message>
    <message>
        <source>Not the device you chose (%1): this one started a pairing itself.</source>
        <translation>这不是您选择的设备（%1）：此设备自行发起了配对。</translation>
    </message>
    <message>
        <source>Careful: its name looks like that of %1, a paired device.</source>
        <translation>注意：该设备的名称与已配对设备 %1 的名称相似。</translation>
    </message>
    <message>
        <source>Careful: its name looks like an address. Its own address is %1.</source>
        <translation>注意：该设备的名称看起来像地址，其实际地址为 %1。</translation>
    </message>
    <message>
        <source>Careful: its name is the address of %1, a paired device.</source>
        <translation>注意：该设备的名称是已配对设备 %1 的地址。</translation>
    </message>
    <message>
        <source>This device is not paired with this screen.</source>
        <translation>此设备未与本屏幕配对。</translation>
    </message>
    <message>
        <source>This device is paired, but not trusted.</source>
        <translation>此设备已配对，但不受信任。</translation>
    </message>
    <message>
        <source>Remove the pairing with this device?</source>
        <translation>要删除与此设备的配对吗？</translation>
    </message>
    <message>
        <source>It will have to be paired again before it can connect.</source>
        <translation>删除后需要重新配对才能连接。</translation>
    </message>
    <message>
        <source>Connecting and disconnecting are not possible right now.

Please try again in a moment.</source>
        <translation>暂时无法连接或断开连接。

请稍后再试。</translation>
    </message>
    <message>
        <source>Bluetooth is not available: the Bluetooth service is not running.</source>
        <translation>蓝牙不可用：蓝牙服务未运行。</translation>
    </message>
    <message>
        <source>Bluetooth is not available: no Bluetooth adapter was found.</source>
        <translation>蓝牙不可用：未找到蓝牙适配器。</translation>
    </message>
    <message>
        <source>Bluetooth could not be switched on.</source>
        <translation>无法开启蓝牙。</translation>
    </message>
    <message>
        <source>Bluetooth could not be switched off.</source>
        <translation>无法关闭蓝牙。</translation>
    </message>
    <message>
        <source>The adapter could not be made discoverable.</source>
        <translation>无法让本机可被发现。</translation>
    </message>
    <message>
        <source>The adapter could not be hidden.</source>
        <translation>无法让本机停止被发现。</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>what could not be done, then why</comment>
        <translation>%1%2</translation>
    </message>
    <message>
        <source>The adapter is blocked by the system&apos;s radio switch.</source>
        <translation>蓝牙被系统的无线开关禁用。</translation>
    </message>
</context>
<context>
    <name>BtScannerDialog</name>
    <message>
        <source>Bluetooth Scanner</source>
        <translation>蓝牙扫描器</translation>
    </message>
    <message>
        <source>Paired Devices</source>
        <translation>已配对设备</translation>
    </message>
    <message>
        <source>Available Devices</source>
        <translation>可用设备</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>扫描</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Local Device</source>
        <translation>本机设备</translation>
    </message>
    <message>
        <source>Bluetooth Powered On</source>
        <translation>开启蓝牙</translation>
    </message>
    <message>
        <source>Discoverable</source>
        <translation>可被发现</translation>
    </message>
    <message>
        <source>Local Bluetooth Device name:  %1</source>
        <translation>本机蓝牙设备名称：%1</translation>
    </message>
    <message>
        <source>Pair</source>
        <translation>配对</translation>
    </message>
    <message>
        <source>Remove Pairing</source>
        <translation>删除配对</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Tap Scan to look for devices, then double-tap one to pair it.</source>
        <translation>轻点“扫描”查找设备，然后双击其中一个设备进行配对。</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
</context>
<context>
    <name>BtStatusArea</name>
    <message>
        <source>Bluetooth status</source>
        <translation>蓝牙状态</translation>
    </message>
    <message>
        <source>Scanning for devices…</source>
        <translation>正在扫描设备…</translation>
    </message>
    <message>
        <source>%1 was not paired. Check that it is switched on, nearby and ready to pair, then try again.</source>
        <translation>与 %1 配对失败。请确认该设备已开机、在附近且处于可配对状态，然后重试。</translation>
    </message>
    <message>
        <source>The pairing with %1 could not be removed.</source>
        <translation>无法删除与 %1 的配对。</translation>
    </message>
    <message>
        <source>Could not pair with %1. Check that it is switched on, nearby and ready to pair, then try again.</source>
        <translation>无法与 %1 配对。请确认该设备已开机、在附近且处于可配对状态，然后重试。</translation>
    </message>
    <message>
        <source>Could not connect to %1: %2</source>
        <translation>无法连接到 %1：%2</translation>
    </message>
    <message>
        <source>it is no longer known here. Pair it again.</source>
        <translation>本机已没有该设备的记录。请重新配对。</translation>
    </message>
    <message>
        <source>it did not answer. Check that it is switched on and nearby.</source>
        <translation>设备没有响应。请确认该设备已开机且在附近。</translation>
    </message>
    <message>
        <source>You declined the pairing with %1.</source>
        <translation>您拒绝了与 %1 的配对。</translation>
    </message>
    <message>
        <source>%1 was paired by another program, not through this screen.</source>
        <translation>%1 已由其他程序配对，而非通过本屏幕。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>You cancelled the pairing with %1.</source>
        <translation>您已中止与 %1 的配对。</translation>
    </message>
    <message>
        <source>%1 is now paired.</source>
        <translation>已与 %1 配对成功。</translation>
    </message>
    <message>
        <source>Pairing with %1…</source>
        <translation>正在与 %1 配对…</translation>
    </message>
</context>
</TS>
