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

export const MODULE_STATUS_LABELS = {
  idle: '等待开始',
  queued: '等待前一模块完成',
  running: '正在安装',
  success: '安装完成',
  failed: '安装失败',
  'needs-confirmation': '等待确认覆盖',
  preserved: '已保留现有版本',
  'port-conflict': '端口需要处理',
  skipped: '已跳过',
  incompatible: '已安装，API 地址不支持 Responses 接口',
  'auth-required': '已安装，API 连接待确认',
  'auth-rejected': '已安装，API 连接待确认',
  unverified: '已安装，API 连接待确认',
} as const;

export const RUN = {
  skipped: '环境未满足，未开始安装。',
  partlyFailed: '部分模块安装失败，请单独重试失败模块。',
  failedWithCode: (code: string) => `安装未完成（${code}），请重试。`,
  failedNoCode: '安装未完成，请检查环境后重试。',
  kept: (name: string) => `已取消覆盖，保留当前 ${name} 版本。`,
  interrupted: '安装过程被系统中断，当前模块尚未完成。请点击“重试”，安装器会按顺序继续，不会关闭其他程序。',
  retryPlease: '安装未完成，请重试。',
} as const;

export const INSTALL = {
  kicker: '安装进度',
  title: '正在安装所选模块',
  text: 'Kestrune、Hermes、Codex CLI 分别执行；任一模块失败都可以单独重试。',
  summaryFailed: '存在失败模块',
  summaryManual: '等待手动处理',
  summaryConfirm: '等待用户确认',
  summaryDone: '安装任务完成',
  summaryRunning: '安装进度',
  gridLabel: '模块安装进度',
  desktopManual: 'Codex 桌面端等待 Microsoft Store 处理',
  desktopFailed: 'Codex 桌面端安装失败',
  progressLabel: (name: string) => `${name} 安装进度`,
  viewDecision: '查看处理方式',
  viewPort: '查看端口处理方式',
  retry: (name: string) => `重试 ${name}`,
  showLog: '查看详细日志',
  messageConfirm: '检测到已安装版本，请选择保留当前版本或覆盖安装。',
  messageQueued: '已记录你的处理选择，正在等待前一个模块完成后继续。',
  messagePort: 'Kestrune 暂时无法启动，安装器不会结束其他程序。',
  messageDone: {
    kestrune: '安装完成，Gateway 已就绪。',
    hermes: '安装完成，可以直接打开 Hermes。',
    codex: 'Codex CLI 已安装并完成配置。',
  },
  messageRunning: '正在执行安装任务',
  messageIdle: '等待开始',
  stepDone: (label: string) => `${label}完成`,
  stepWarning: (label: string) => `${label}已完成，需检查配置`,
  stepFailed: (label: string) => `${label}未完成，请重试。`,
  stepRunning: (label: string) => `正在${label}`,
  compatibilityWarning: 'Codex 已安装并完成配置，API 连接可稍后在实际使用时确认。',
  moduleDone: (name: string) => `${name} 已完成当前步骤`,
  moduleFailed: (name: string) => `${name} 安装未完成，请重试。`,
  moduleRunning: (name: string) => `${name} 正在安装`,
  otherPort: (port: string) => `Gateway 自动改用端口 ${port}`,
  gatewayReady: (version: string) => `${version} · 本地 Gateway 已就绪`,
  version: (version: string) => `版本 ${version}`,
} as const;

export const HERMES_STAGES: Record<string, string> = {
  prerequisites: '准备安装环境',
  uv: '准备 uv 包管理器',
  python: '准备 Python 环境',
  git: '准备 Git',
  node: '准备 Node.js',
  'system-packages': '准备系统工具',
  repository: '下载 Hermes 文件',
  venv: '创建 Hermes Python 环境',
  dependencies: '安装 Hermes Python 依赖',
  'python-deps': '安装 Python 依赖',
  'node-deps': '安装 Hermes Node.js 依赖',
  'config-templates': '生成 Hermes 配置模板',
  'bootstrap-marker': '完成 Hermes 初始化',
  path: '设置命令行环境',
  config: '写入模型配置',
  setup: '完成初始设置',
  gateway: '配置本地服务',
  complete: '完成安装',
  version: '校验版本',
  backup: '备份已有配置',
};
export const HERMES_OTHER_STAGE = '处理安装步骤';

export const CODEX_STAGES: Record<string, string> = {
  prerequisites: '检查安装环境',
  package: '安装 Codex CLI',
  version: '校验 Codex CLI',
  backup: '备份已有配置',
  config: '写入模型配置',
  compatibility: '检查 API 连接',
};

export const DECISION = {
  portTitle: 'Kestrune 端口需要处理',
  portText: '默认端口和备用端口暂时都无法使用。请关闭占用程序后重试。',
  portNote: '安装器不会结束或强制关闭其他程序。',
  later: '稍后处理',
  redetectRetry: '重新检测并重试',
  versionTitle: (name: string) => `检测到 ${name} 已安装`,
  current: '当前版本',
  target: '安装版本',
  unknownCurrent: '无法识别',
  unknownTarget: '请重新检测',
  same: '当前版本与安装版本相同，建议保留现有版本。',
  higher: '当前版本更高，默认保留现有版本，避免意外降级。',
  update: '检测到可用更新，覆盖安装会更新到安装版本。',
  choose: '安装器需要你的明确选择，确认后才会写入配置。',
  keep: '保留当前版本',
  overwrite: '覆盖安装',
} as const;

export const DESKTOP_CODE_TEXT: Record<string, string> = {
  CODEX_DESKTOP_WINGET_MISSING: '未检测到 Windows 包管理器，请打开 Microsoft Store 完成安装。',
  CODEX_DESKTOP_STORE_UNAVAILABLE: 'Microsoft Store 安装源当前不可用，请打开 Microsoft Store 完成安装。',
  CODEX_DESKTOP_USER_ACTION_REQUIRED: '需要你在 Microsoft Store 中确认并完成安装。',
  CODEX_DESKTOP_LAUNCH_FAILED: 'Codex 桌面端已安装，但未找到可用的启动入口。',
  CODEX_DESKTOP_INSTALL_FAILED: 'Codex 桌面端安装失败，请重试。',
};

export const DESKTOP_STATUS_TEXT: Record<string, string> = {
  'already-installed': 'Codex 桌面端已安装',
  installed: 'Codex 桌面端安装成功',
  'needs-user-action': '需要你在 Microsoft Store 中确认并完成安装。',
  failed: 'Codex 桌面端安装失败，请重试。',
};

export const DESKTOP = {
  cliDone: 'Codex CLI 安装成功',
  openStore: '打开 Microsoft Store',
  retry: '重试 Codex 桌面端',
  retrying: '正在重试 Codex 桌面端',
  open: '打开 Codex 桌面端',
  retryFailed: 'Codex 桌面端安装未完成，请重试。',
  chipLabel: 'Codex 桌面端安装状态',
  manualLine: 'Microsoft Store 安装与 Codex 账户登录需要分别完成。',
} as const;

export const RESULT = {
  kicker: '安装结果',
  titleKept: 'Kestrune 保留现有版本',
  titleOnlyKestrune: 'Kestrune 安装完成',
  titleFollowUp: '模块安装需要后续处理',
  titleFollowUpLabel: '安装需要后续处理',
  titleDone: '模块安装完成',
  textKept: '未覆盖现有 Kestrune，其他配置未被修改。',
  textBothInstalled: 'Codex CLI 和 Codex 桌面端均已安装成功。',
  textAlreadyInstalled: 'Codex CLI 已安装成功；Codex 桌面端原本已经安装，可以直接打开。',
  textDone: '各模块已经分别完成安装与配置；API 地址检查结果会单独说明，不影响已完成的安装。',
  followUpManual: 'Codex CLI 已完成；Codex 桌面端需要单独处理。Microsoft Store 安装与 Codex 账户登录需要分别完成。',
  followUpFailed: (count: number) => `有 ${count} 个结果未完成，请根据提示重试；已完成的模块无需重复安装。`,
  countsLabel: '安装结果统计',
  completed: (n: number) => `已完成 ${n} 个`,
  manual: (n: number) => `需手动处理 ${n} 个`,
  skipped: (n: number) => `已跳过 ${n} 个`,
  failed: (n: number) => `失败 ${n} 个`,
  rowSkipped: (name: string) => `${name} 已跳过`,
  rowKept: (name: string) => `${name} 保留现有版本`,
  rowKeptText: '未覆盖现有安装。',
  rowInstalled: (name: string) => `${name} 已安装`,
  gatewayReady: '本地 Gateway 已就绪',
  config: (path: string) => `配置：${path}`,
  backup: (path: string) => `备份：${path}`,
  noBackup: '本次没有发现旧配置，无需生成备份。',
  incompatible: 'Codex CLI 已安装；当前 API 地址不支持 Codex Responses 接口。',
  unconfirmed: 'Codex 已安装并完成配置，API 连接可稍后在实际使用时确认。',
  copy: '复制本地地址',
  openKestrune: '打开 Kestrune',
  restart: '重启 Gateway',
  kestruneActions: 'Kestrune 操作',
  openHermes: '打开 Hermes',
  strip: '配置写入前已自动备份；API Key 不会进入安装日志。',
  showLogs: '查看安装日志',
  logsTitle: '安装日志',
} as const;

/** Notices of the follow-up actions; two end with one blank on purpose. */
export const ACTIONS = {
  restarted: 'Kestrune 已重新启动。点击 Kestrune 卡片中的“打开 Kestrune”即可使用。',
  restartFailed: 'Kestrune 暂时没有启动成功。请再次点击“重启 Gateway”；如果仍无法打开，请查看安装日志。',
  checking: '正在确认 Kestrune Gateway 可用，请稍候。',
  opened: 'Kestrune 已启动，正在打开控制台。',
  openPortBusy: 'Kestrune 使用的本地端口正被其他软件占用。请重新运行安装器，环境检查会自动选择可用端口。',
  openSlow: 'Kestrune 启动时间较长，暂时还不能打开。请等待 30 秒后再次点击“打开 Kestrune”；如果仍无法打开，请查看安装日志。',
  copied: '已复制 Kestrune 本地地址。 ',
  copyFailed: '复制本地地址失败，请手动复制。 ',
  hermesOpened: 'Hermes 已在新终端中打开，可以直接输入任务开始使用。',
  hermesFailed: '暂时无法打开 Hermes，请确认安装完成后重试。',
  desktopOpened: '已请求打开 Codex 桌面端。',
  desktopFailed: '无法打开 Codex 桌面端。',
  storeOpened: '已请求打开 Microsoft Store。',
  storeFailed: '无法打开 Microsoft Store。',
} as const;
