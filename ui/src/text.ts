// Every text the wizard shows, in one place. Several end (or begin) with a
// blank on purpose: keep them byte for byte.

declare const __ACCOUNT_BASE_URL__: string;

/** The account service's base address, fixed at build time. */
export const ACCOUNT_BASE_URL: string = __ACCOUNT_BASE_URL__;

export const APP = {
  title: 'Kestrune Installer',
  subtitle: 'TOVREL 安装器',
  close: '关闭',
  railLabel: '安装进度',
  safetyLabel: '安全提示',
  safetyTitle: '安全说明',
  safetyText: '登录密码不会保存；API Key 只会写入你选择的工具配置。',
  footerBackup: '配置写入前自动备份',
  versionPrefix: 'v',
  closeDialog: '关闭弹窗',
} as const;

export const INSTALLER_INFO = {
  pendingPlatform: '检测中',
  fallbackPlatform: 'Windows',
  unavailableNotice: '安装器信息暂不可用，部分设备信息将被隐藏。',
} as const;

export const STEP_TEXT = {
  welcome: { label: '欢迎', detail: '准备在线安装' },
  login: { label: 'Kairn 登录', detail: '验证 Kairn 会话' },
  configure: { label: '配置', detail: '填写 API Key 与模型' },
  install: { label: '安装', detail: '安装所选模块并分别验证' },
  complete: { label: '结果', detail: '查看安装结果' },
} as const;

export const CLOSING = {
  failedNotice: '无法关闭安装器，请重试。',
  confirmTitle: '确认退出安装器',
  confirmText: '安装仍在进行，退出不会回滚已完成的模块。下次可以重新打开安装器继续处理。确定退出吗？',
  keepInstalling: '继续安装',
  exit: '退出安装器',
} as const;

export const WELCOME = {
  kicker: '开始安装',
  title: '安装 Kestrune、Hermes 和 Codex',
  text: '先登录，再选择需要的工具；安装器会自动检查环境并完成安装。',
  summaryTitle: '三步完成安装',
  summaryPlatform: '适用于 Windows',
  steps: [
    { number: '1', title: '登录 Kairn', detail: '密码不会保存' },
    { number: '2', title: '选择工具', detail: '可跳过不需要的工具' },
    { number: '3', title: '自动安装', detail: '遇到问题会提示处理方式' },
  ],
  productsTitle: '本次可安装',
  productsNote: '可按需选择',
  products: [
    { name: 'Kestrune', detail: '运行 AI 助手服务' },
    { name: 'Hermes', detail: '安装 Hermes 与运行环境' },
    { name: 'Codex', detail: '安装 Codex CLI，并检查桌面端' },
  ],
  next: '下一步：登录',
} as const;

export const LOGIN = {
  kicker: 'Kairn 账户',
  title: '登录 Kairn',
  lead: (baseUrl: string) => `登录 ${baseUrl} 后才能继续安装器配置。`,
  note: '使用 Kairn 账户登录。密码仅用于当前登录请求，不会保存到安装器。',
  formTitle: ' Kairn 用户',
  formText: '使用 Kairn 账号登录。密码只用于本次请求，不会保存到安装器。',
  usernameLabel: 'Kairn 账号',
  passwordLabel: 'Kairn 密码',
  submit: '登录 Kairn',
  busy: '登录中…',
  boundaryTitle: '安全登录边界',
  boundaryLabel: 'Kairn 登录安全说明',
  boundaryText: (baseUrl: string) =>
    `请求只发送到 ${baseUrl}。安装器不保存密码，不把密码写入日志；登录状态仅使用 Kairn 当前会话。`,
  boundaryLines: ['不保存密码；API Key 仅在安装时写入所选产品配置', '登录成功后才能进入配置'],
  back: '返回',
  failedFallback: 'Kairn 登录失败，请稍后重试。',
} as const;

/** Messages of the sign-in client's own failures. */
export const LOGIN_ERRORS = {
  invalidInput: '请输入账号和密码。',
  incompleteAccount: 'Kairn 返回的账户信息不完整，请稍后重试。 ',
  failedNoMessage: 'Kairn 登录失败，请重试。 ',
  unreachable: '无法连接 Kairn，请检查网络后重试。 ',
} as const;

/** Tag, description and details line of each module card. */
export const MODULE_TEXT = {
  kestrune: { tag: '已接入', description: '安装 Kestrune Gateway 并写入 TOVREL 模型配置', details: '本地 Gateway 服务' },
  hermes: { tag: '可安装', description: '调用官方 Windows 脚本并写入 Hermes 配置', details: '官方脚本 · config.yaml' },
  codex: { tag: '可安装', description: '安装官方 Codex CLI 并写入 TOVREL provider', details: '官方 CLI · config.toml' },
} as const;

export const CONFIGURE = {
  kicker: '产品与模型',
  title: '配置安装模块',
  text: '所选模块会分别写入 TOVREL base URL 和模型；每次配置写入前自动生成备份。',
  relogin: '重新登录读取余额',
  quota: (remaining: string, total: string) => `剩余 ${remaining} / 总额 ${total}`,
  quotaUnavailable: '已登录，余额读取失败',
  modulesTitle: '产品模块',
  selectedSuffix: ' 个已选择',
  moduleCheckbox: '安装 ',
  noModule: '请至少选择一个安装模块',
  apiKeyTitle: 'API Key（可选）',
  apiKeyNote: '手动填写',
  apiKeyLabel: 'API Key',
  apiKeyPlaceholder: '可选：留空则不写入 API Key',
  apiKeyHelp: '由你自行填写，仅在安装时写入目标配置，不会进入日志或错误反馈。',
  apiKeyEmpty: 'API Key 为空，安装后模型调用可能无法工作，直到你在配置中补齐。',
  modelTitle: '默认模型',
  modelNote: '安装器模型清单',
  providerRadio: '选择 ',
  recommended: '推荐',
  editorLabel: '编辑模型配置',
  providerName: '供应商名称',
  modelId: '模型 ID',
  modelName: '模型名称',
  back: '返回',
  start: '开始安装',
} as const;

export const DETECTION = {
  loading: '正在检测环境，请稍后再安装。',
  errorPrefix: '环境检测失败：',
  failed: '环境检测暂时不可用，请重试。',
  failedNotice: '环境检测失败，请重新检测后再安装。',
} as const;

export const PREFLIGHT = {
  windowsSubject: 'Windows 系统',
  windowsDetail: (version: string, build: number) => `当前 Windows 版本 ${version}，需要 Windows 10 1809（Build ${build}）或更高版本。`,
  tooOld: (version: string, minimum: string) => `当前版本 ${version}，需要 ${minimum} 或更高版本。`,
  toolUnavailable: '当前不可用',
  toolUnavailableSuffix: '，请先处理后再安装。',
  portSuffix: ' 端口',
  portUnavailable: '端口当前不可用，请处理后重试。',
  directorySubject: '安装目录',
  directoryDetail: '当前目录不可写，请选择可写目录或调整权限后再安装。',
  nodeAndNpm: 'Node.js 和 npm',
  nodeAndNpmDetail: '尚未安装，安装 Node.js 会同时安装 npm。',
  autoRepairNotice: (names: string[]) => `正在自动准备 ${names.join(' 和 ')}，完成后会继续安装。`,
  repairFailedFallback: '环境依赖自动安装未完成，请重试。',
  repairTimedOut: ' 自动安装等待时间过长，安装器已停止等待。你可以重试，或打开官方下载页手动完成安装。',
  recheckBlocked: '自动准备依赖后仍未通过环境检查，请重试自动修复，或打开对应依赖的官方下载页。',
  title: '安装前环境检查',
  intro: '检测到环境问题，受影响的模块还没有开始安装。',
  affects: '影响模块：',
  allBlocked: '当前所选模块都受到影响。可以先自动准备依赖，完成后再继续安装。',
  someBlocked: '你可以返回修改环境，也可以跳过受阻模块继续安装其他模块。',
  permissionNote: '安装过程中可能弹出系统权限确认，请按系统提示完成。安装完成后会自动重新检查环境；如果刚安装仍显示未找到，请点击“重新检测环境”或重启安装器。',
  windowsNote: '当前 Windows 版本低于最低要求，请先升级 Windows，再重新打开安装器。',
  manualNote: '手动下载不会自动完成安装。下载文件后还需要双击运行安装程序，安装结束后再点击“重新检测环境”。',
  waitingNote: '正在等待依赖安装完成。请保持此窗口打开；如果长时间没有响应，安装器会自动结束等待并提供下一步处理方式。',
  back: '返回修改环境',
  redetect: '重新检测环境',
  installing: '正在安装 ',
  rechecking: '正在重新检查环境',
  repairBoth: '自动修复环境',
  upgrade: '自动升级 ',
  install: '自动安装 ',
  download: (name: string) => `打开 ${name} 官方下载页`,
  downloadFailed: (url: string) => `无法打开官方下载页，请访问 ${url}。`,
  skipOne: (name: string) => `跳过 ${name}，继续安装`,
  skipMany: '跳过受阻模块，继续安装',
} as const;

export const PORT_DECISION = {
  title: '默认端口已被占用',
  text: 'Kestrune 默认端口 18789 已被占用。',
  note: '安装器会优先识别现有 Kestrune；如果不是现有 Gateway，将自动切换到可用端口（18790–18809），不会关闭其他程序。',
  cancel: '取消安装',
  cancelledNotice: '已取消本次安装。 ',
  proceed: '继续并自动处理',
} as const;
